// The command line's result codes (the process exit code and the result
// line on standard output). A page count is also a result code.
#pragma once

inline constexpr int kCodeTextWritten = 1;     // text found and written, or count written
inline constexpr int kCodeNoText = 9;          // no page yielded any text
inline constexpr int kCodeNoFile = 9001;       // input file does not exist
inline constexpr int kCodeNotPDF = 9002;       // no ".PDF" in the name, or not readable as PDF
inline constexpr int kCodePassword = 9003;     // a password is needed
inline constexpr int kCodeNoPagesText = 9004;  // text function: no pages
inline constexpr int kCodeNoTargetFolder = 9005;
inline constexpr int kCodeNoArguments = 9006;
inline constexpr int kCodeTargetIsInput = 9007;
inline constexpr int kCodeNoPagesCount = 9013;  // page-count function: no pages
inline constexpr int kCodeProbeCyrillic = 9015;
inline constexpr int kCodeProbeCJK = 9016;
inline constexpr int kCodeParameter1 = 9021;
inline constexpr int kCodeParameter5 = 9022;
inline constexpr int kCodeParameter7 = 9023;
inline constexpr int kCodeParameter9 = 9024;
inline constexpr int kCodeParameter12 = 9025;
inline constexpr int kCodeOption = 9026;
inline constexpr int kCodeYesNo = 9027;
