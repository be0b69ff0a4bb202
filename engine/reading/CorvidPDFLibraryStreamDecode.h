// The stream filter chain behind TPDFStream::GetDecodedStream, with the
// output bound as a parameter so that tests can exercise the bomb cut-off
// on small data.
#pragma once

#include <cstddef>
#include <string>

#include "CorvidPDFLibraryCommon.h"
#include "reading/CorvidPDFLibraryFlate.h"
#include "reading/CorvidPDFLibraryStructure.h"

namespace kpl_filters {

// The stream's data with the filters of its dictionary undone, in order.
// Lookup, when not null, resolves references in /Filter and the
// decode parameters instead of TPDFIndRef::Obj. Every step's output is cut
// at MaxOutput bytes.
std::string DecodeStreamData(TPDFStream& Stream, TPDFObjectResolver* Lookup,
                             std::size_t MaxOutput = kpl_limits::kMaxDecodedStreamBytes);

// DecodeStreamData for a reader that may need only the data's beginning:
// when the chain is a single FlateDecode without predictor, inflating stops
// once Enough answers true (FlateDecodeUntil); any other chain is decoded
// whole. The result is always a prefix of DecodeStreamData's.
std::string DecodeStreamDataUntil(TPDFStream& Stream, const TKPLInflatedEnough& Enough,
                                  std::size_t MaxOutput = kpl_limits::kMaxDecodedStreamBytes);

}  // namespace kpl_filters
