/*
 * Tests TPDFRenderer on pages built from object text: form XObjects, optional content, image
 * XObjects, ExtGState fonts, escaped font names, annotation appearances, content arrays and
 * inherited resources. The fixture's Render defines the content, resources and page objects, then
 * renders. The text runs are captured by a Recorder wired up in SetUp, and the FakeFont records
 * which font references were selected. Tests check run text, run matrices and the renderer's error
 * description.
 */
#include <gtest/gtest.h>

#include "ContentObjectFixture.h"
#include "RendererTestUtil.h"

namespace {

// A page (object 1) with its content (object 2) and resources given as
// object text; further objects are defined by each test.
class PageRender : public ContentObjectFixture {
 protected:
  // Redefines objects 2, 3 and 1 on every call, so one test can render several times. Rec keeps
  // its runs across calls, which is why callers clear Rec.Runs first.
  rendertest::Recorder& Render(const std::string& pageExtra, const std::string& content,
                               const std::string& resources = "<< /Font << /F1 20 0 R >> >>") {
    Define(2, Stream("<< >>", content));
    Define(3, resources);
    Page = Define(1, "<< /Type /Page /Contents 2 0 R /Resources 3 0 R " + pageExtra + " >>")
               ->AsDictionaryObj();
    R.SetPageDict(Page);
    R.Render();
    return Rec;
  }
  // A form XObject showing Text with the inherited font.
  void Form(int num, const std::string& content, const std::string& extra = "") {
    // Extra is spliced into the form dictionary, for /Matrix, /OC or /Resources.
    Define(num, Stream("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] " + extra + " >>",
                       content));
  }

  rendertest::FakeFont Font;
  TPDFTextFunnel Funnel;
  rendertest::Recorder Rec;
  // Declared after Font, Funnel and Rec, so &Font points at a member that is already constructed
  // when R is built.
  TPDFRenderer R{&Font};
  TPDFDictionary* Page = nullptr;

  // The funnel and sink are attached before any test calls Render.
  void SetUp() override {
    R.SetTextFunnel(&Funnel);
    R.SetTextRunSink(&Rec);
  }
};

TEST_F(PageRender, FormDrawnTwiceUnderTwoTransformations) {
  // The form's /Matrix lifts it 50 units. Each invocation adds its own cm, giving eDx 100 and then
  // 300.
  Form(10, "BT /F1 10 Tf (A) Tj ET", "/Matrix [1 0 0 1 0 50]");
  auto& rec = Render("", "q 1 0 0 1 100 0 cm /Fm1 Do Q q 1 0 0 1 300 0 cm /Fm1 Do Q",
                     "<< /Font << /F1 20 0 R >> /XObject << /Fm1 10 0 R >> >>");
  ASSERT_EQ(rec.Texts(), (std::vector<std::u16string>{u"A", u"A"}));
  EXPECT_DOUBLE_EQ(rec.Runs[0].Mat.eDx, 100);
  EXPECT_DOUBLE_EQ(rec.Runs[0].Mat.eDy, 50);
  EXPECT_DOUBLE_EQ(rec.Runs[1].Mat.eDx, 300);
  EXPECT_TRUE(R.ErrorDesc().empty());
}

TEST_F(PageRender, FormStartsFromTheInvokingStateAndRestoresIt) {
  Form(10, "BT 5 Tc (AB) Tj ET 2 0 0 2 0 0 cm");
  auto& rec = Render("", "BT /F1 10 Tf ET /Fm1 Do BT (C) Tj ET",
                     "<< /Font << /F1 20 0 R >> /XObject << /Fm1 10 0 R >> >>");
  // The form inherits the font and size; its Tc and cm stay inside it.
  ASSERT_EQ(rec.Texts(), (std::vector<std::u16string>{u"A", u"B", u"C"}));
  // eM11 follows the font size, so size 10 gives 0.01. Had the form's 2 0 0 2 cm leaked out, "C"
  // would show 0.02.
  EXPECT_DOUBLE_EQ(rec.Runs[2].Mat.eM11, 0.01);
}

TEST_F(PageRender, HiddenOptionalContentSkipsFormsButNotText) {
  Form(10, "BT /F1 10 Tf (F) Tj ET");
  Define(11, "<< /Type /OCMD /OCGs 12 0 R /P /AllOff >>");
  Define(12, "<< /Type /OCG /Name (Layer) >>");
  // The OCMD here is hidden, so the Do inside BDC/EMC is skipped while "T" is still shown. The Do
  // after EMC shows "F".
  auto& rec = Render(
      "", "/OC /MC0 BDC /Fm1 Do BT /F1 10 Tf (T) Tj ET EMC /Fm1 Do",
      "<< /Font << /F1 20 0 R >> /XObject << /Fm1 10 0 R >> /Properties << /MC0 11 0 R >> >>");
  EXPECT_EQ(rec.Texts(), (std::vector<std::u16string>{u"T", u"F"}));
}

TEST_F(PageRender, MembershipPolicies) {
  struct Case {
    const char* ocmd;
    bool shown;
  } cases[] = {
      {"<< /Type /OCMD /OCGs 12 0 R >>", true},
      {"<< /Type /OCMD /OCGs [12 0 R] /P /AllOn >>", true},
      {"<< /Type /OCMD /OCGs [] /P /AllOff >>", true},
      {"<< /Type /OCMD /OCGs [12 0 R] /P /AnyOff >>", false},
      {"<< /Type /OCMD /OCGs [] /P /AnyOn >>", false},
  };
  for (const Case& c : cases) {
    // Clears runs left by the previous case, because Rec accumulates.
    Rec.Runs.clear();
    Form(10, "BT /F1 10 Tf (F) Tj ET", "/OC 11 0 R");
    Define(11, c.ocmd);
    Define(12, "<< /Type /OCG /Name (Layer) >>");
    auto& rec = Render("", "/Fm1 Do", "<< /Font << /F1 20 0 R >> /XObject << /Fm1 10 0 R >> >>");
    // Expects exactly one run when the form is shown and none when it is hidden.
    EXPECT_EQ(rec.Runs.size(), c.shown ? 1u : 0u) << c.ocmd;
  }
}

TEST_F(PageRender, EndWithoutBeginLeavesContentVisible) {
  Form(10, "BT /F1 10 Tf (F) Tj ET");
  // Unmatched EMC operators must not hide what follows.
  auto& rec =
      Render("", "EMC EMC /Fm1 Do", "<< /Font << /F1 20 0 R >> /XObject << /Fm1 10 0 R >> >>");
  EXPECT_EQ(rec.Texts(), (std::vector<std::u16string>{u"F"}));
}

TEST_F(PageRender, SelfInvokingFormsAreSkippedWhileTheyRun) {
  // Fm1 invokes itself and Fm2, and Fm2 invokes Fm1 again. Forms already running are skipped, so
  // only "A" and "B" appear. Fm2's /Resources lets it find Fm1 and F1.
  Form(10, "BT /F1 10 Tf (A) Tj ET /Fm1 Do /Fm2 Do");
  Form(11, "BT /F1 10 Tf (B) Tj ET /Fm1 Do", "/Resources 3 0 R");
  auto& rec =
      Render("", "/Fm1 Do", "<< /Font << /F1 20 0 R >> /XObject << /Fm1 10 0 R /Fm2 11 0 R >> >>");
  EXPECT_EQ(rec.Texts(), (std::vector<std::u16string>{u"A", u"B"}));
}

TEST_F(PageRender, ImagesShowNothing) {
  // The image's data looks like text operators, but it must never be run as content.
  Define(10, Stream("<< /Subtype /Image /Width 1 /Height 1 >>", "BT (X) Tj ET"));
  auto& rec = Render("", "/Im1 Do", "<< /XObject << /Im1 10 0 R >> >>");
  EXPECT_TRUE(rec.Runs.empty());
}

TEST_F(PageRender, GraphicsStateFontSelectsTheReferencedFontAndSize) {
  Define(13, "<< /Type /ExtGState /Font [7 0 R 9] >>");
  // The resources have no /Font entry. The font comes only from the ExtGState pair: reference 7 at
  // size 9, hence eM11 0.009.
  auto& rec = Render("", "BT /GS1 gs (A) Tj ET", "<< /ExtGState << /GS1 13 0 R >> >>");
  ASSERT_EQ(rec.Runs.size(), 1u);
  EXPECT_EQ(Font.SelectedRefs, std::vector<std::int32_t>{7});
  EXPECT_DOUBLE_EQ(rec.Runs[0].Mat.eM11, 0.009);
}

TEST_F(PageRender, FontNamesDecodeOnlyBlanks) {
  auto& rec = Render("", "BT /My#20Font 10 Tf (A) Tj ET", "<< /Font << /My#20Font 20 0 R >> >>");
  // The resource key is "My Font" after parsing; the operand finds it.
  ASSERT_EQ(rec.Runs.size(), 1u);
  EXPECT_EQ(Font.SelectedRefs, std::vector<std::int32_t>{20});
}

// Annotations: highlights before the page content, the others after it
// unless the content failed; hidden ones never.
TEST_F(PageRender, AnnotationsAroundThePageContent) {
  const std::string annots = "/Annots [30 0 R 31 0 R 32 0 R 33 0 R]";
  auto appearance = [this](int num, const char* text) {
    Define(num, Stream("<< /BBox [0 0 100 20] /Resources 3 0 R >>",
                       std::string("BT /F1 10 Tf 2 5 Td (") + text + ") Tj ET"));
  };
  // Rect [200 120 100 100] has its corners swapped. It spans x 100 to 200 and y 100 to 120, so the
  // 100 x 20 BBox maps onto it at (100, 100).
  Define(30,
         "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [200 120 100 100] /AP << /N 40 0 R >> >>");
  Define(31, "<< /Type /Annot /Subtype /Highlight /Rect [0 0 50 10] /AP << /N 41 0 R >> >>");
  // /F 2 marks this widget hidden, so appearance 42, showing "X", never appears.
  Define(32,
         "<< /Type /Annot /Subtype /Widget /FT /Tx /F 2 /Rect [0 0 50 10] /AP << /N 42 0 R >> >>");
  // /AS /On picks the On entry out of the appearance subdictionary.
  Define(33,
         "<< /Type /Annot /Subtype /Widget /FT /Btn /AS /On /Rect [0 0 100 20] "
         "/AP << /N << /On 43 0 R /Off 44 0 R >> >> >>");
  appearance(40, "V");
  appearance(41, "H");
  appearance(42, "X");
  appearance(43, "On");
  appearance(44, "Off");
  auto& rec = Render(annots, "BT /F1 10 Tf (P) Tj ET");
  ASSERT_EQ(rec.Texts(), (std::vector<std::u16string>{u"H", u"P", u"V", u"On"}));
  // The widget's appearance is mapped onto its rectangle.
  EXPECT_DOUBLE_EQ(rec.Runs[2].Mat.eDx, 102);
  EXPECT_DOUBLE_EQ(rec.Runs[2].Mat.eDy, 105);

  Rec.Runs.clear();
  // This content produces an error after "P". The highlight still shows before it, but the
  // annotations drawn after the content are skipped.
  auto& failed = Render(annots, "BT /F1 10 Tf (P) Tj (!) Tj (Q) Tj ET");
  EXPECT_EQ(failed.Texts(), (std::vector<std::u16string>{u"H", u"P"}));
  EXPECT_FALSE(R.ErrorDesc().empty());
}

TEST_F(PageRender, AppearanceInvokingThePageFormsInALoopEnds) {
  Form(10, "BT /F1 10 Tf (A) Tj ET /Fm1 Do");
  Define(30, "<< /Subtype /Widget /FT /Tx /Rect [0 0 10 10] /AP << /N 40 0 R >> >>");
  Define(40, Stream("<< /BBox [0 0 10 10] /Resources 3 0 R >>", "/Fm1 Do /Fm1 Do"));
  auto& rec = Render("/Annots [30 0 R]", "/Fm1 Do",
                     "<< /Font << /F1 20 0 R >> /XObject << /Fm1 10 0 R >> >>");
  // The page's Fm1 shows "A", and the appearance invokes it twice for two more. Each Fm1 skips its
  // own self-invocation.
  EXPECT_EQ(rec.Texts(), (std::vector<std::u16string>{u"A", u"A", u"A"}));
}

TEST_F(PageRender, ContentArrayIsJoinedWithSpaces) {
  Define(4, Stream("<< >>", "BT /F1 10 Tf (A)"));
  Define(5, Stream("<< >>", "Tj ET"));
  Define(3, "<< /Font << /F1 20 0 R >> >>");
  // Object 6 is not defined here. The pieces are joined with spaces, so "(A)" from object 4 meets
  // "Tj ET" from object 5 as one content sequence.
  Page = Define(1, "<< /Type /Page /Contents [4 0 R 6 0 R 5 0 R] /Resources 3 0 R >>")
             ->AsDictionaryObj();
  R.SetPageDict(Page);
  R.Render();
  EXPECT_EQ(Rec.Texts(), (std::vector<std::u16string>{u"A"}));
}

TEST_F(PageRender, ResourcesInheritedFromTheParent) {
  Define(2, Stream("<< >>", "BT /F1 10 Tf (A) Tj ET"));
  Define(5, "<< /Type /Pages /Resources << /Font << /F1 21 0 R >> >> >>");
  // The page has no /Resources of its own, so F1 resolves through the parent's /Resources to
  // object 21.
  Page = Define(1, "<< /Type /Page /Parent 5 0 R /Contents 2 0 R >>")->AsDictionaryObj();
  R.SetPageDict(Page);
  R.Render();
  EXPECT_EQ(Font.SelectedRefs, std::vector<std::int32_t>{21});
}

}  // namespace
