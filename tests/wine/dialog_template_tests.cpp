// The options dialog's template as it stands in the module's resources,
// read field by field from the extended template format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module_loader.h"
#include "resource_ids.h"

namespace {

// Reads the template's words, strings and ordinals in order.
class TemplateReader {
public:
  explicit TemplateReader(const BYTE *at) : at_(at) {}
  WORD Word() { return Take<WORD>(); }
  DWORD Dword() { return Take<DWORD>(); }
  short Short() { return Take<short>(); }
  BYTE Byte() { return Take<BYTE>(); }
  // A string, or "#N" for an ordinal.
  std::string TextOrOrdinal() {
    // A first word of 0xFFFF marks an ordinal, held in the next word: 0xFFFF, 0x0080 gives "#128".
    // Otherwise the words are characters up to a zero word, so a lone zero gives "".
    if (*reinterpret_cast<const WORD *>(at_) == 0xFFFF) {
      Word();
      return "#" + std::to_string(Word());
    }
    std::string text;
    // The loop also consumes the terminating zero, leaving the cursor on the next field. Narrowing
    // each word to a char keeps ASCII text intact.
    for (WORD c; (c = Word()) != 0;) text += static_cast<char>(c);
    return text;
  }
  // Aligns the address itself: one ending in 6 moves on two bytes, and one already on a multiple
  // of four stays.
  void AlignDword() {
    while (reinterpret_cast<uintptr_t>(at_) % 4 != 0) ++at_;
  }
  void Skip(size_t n) { at_ += n; }

private:
  // Copying the bytes lets a value be read at any address, whatever alignment T would need.
  template <typename T> T Take() {
    T value;
    memcpy(&value, at_, sizeof value);
    at_ += sizeof value;
    return value;
  }
  // The cursor, moved on by each read. Calls must therefore follow the template's field order, and
  // a field of no interest must still be read.
  const BYTE *at_;
};

// The members are ordered for the rows of the expected table. The template stores style and place
// before id, class and text, so the loop fills a Control by name.
struct Control {
  DWORD id;
  std::string windowClass;
  std::string text;
  DWORD style;
  short x, y, cx, cy;
};

const DWORD kChild = WS_CHILD | WS_VISIBLE;
// The predefined window classes stand in a template as ordinals, 0x80 to 0x82, which TextOrOrdinal
// writes in decimal.
const char kButton[] = "#128", kEdit[] = "#129", kStatic[] = "#130";
const DWORD kDefault = BS_DEFPUSHBUTTON | WS_TABSTOP | kChild;
const DWORD kEditField = ES_LEFT | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | kChild;
const DWORD kLabel = SS_LEFT | WS_GROUP | kChild;
const DWORD kNone = static_cast<DWORD>(IDC_STATIC);

TEST(DialogTemplate, CaptionFontSizeStylesAndControls) {
  HRSRC found = FindResourceA(Module().handle, MAKEINTRESOURCEA(IDD_OPTIONS),
                              reinterpret_cast<LPCSTR>(RT_DIALOG));
  ASSERT_NE(found, nullptr);
  TemplateReader in(static_cast<const BYTE *>(
      LockResource(LoadResource(Module().handle, found))));
  // These two stop the test on failure, because a template of the older format has another layout
  // and every later read would be misplaced.
  ASSERT_EQ(in.Word(), 1);      // dlgVer
  ASSERT_EQ(in.Word(), 0xFFFF); // an extended template
  in.Dword();                   // help id
  EXPECT_EQ(in.Dword(), static_cast<DWORD>(WS_EX_TOOLWINDOW));
  // DS_SETFONT matters to the reading too: the font fields after the caption are present because
  // of it.
  EXPECT_EQ(in.Dword(), static_cast<DWORD>(DS_MODALFRAME | DS_SETFONT |
                                           WS_POPUP | WS_CAPTION | WS_SYSMENU));
  const WORD count = in.Word();
  EXPECT_EQ(in.Short(), 0);
  EXPECT_EQ(in.Short(), 0);
  // Wider and taller than the four settings need: the live view sits
  // below them.
  EXPECT_EQ(in.Short(), 340);
  EXPECT_EQ(in.Short(), 426);
  EXPECT_EQ(in.TextOrOrdinal(), ""); // no menu
  EXPECT_EQ(in.TextOrOrdinal(), ""); // the standard dialog class
  EXPECT_EQ(in.TextOrOrdinal(), "Quorvel client options");
  EXPECT_EQ(in.Word(), 8); // points
  in.Word();               // weight
  in.Byte();               // italic
  in.Byte();               // character set
  EXPECT_EQ(in.TextOrOrdinal(), "MS Sans Serif");

  // Rows stand in the template's own order, because the loop compares by index.
  const std::vector<Control> expected = {
      {IDOK, kButton, "OK", kDefault, 41, 116, 50, 14},
      {kNone, kButton, "", BS_GROUPBOX | kChild, 7, 7, 194, 107},
      {kNone, kStatic, "Host :", kLabel, 19, 24, 20, 8},
      {kNone, kStatic, "Port :", kLabel, 21, 45, 18, 8},
      {IDC_HOST, kEdit, "", kEditField, 46, 24, 134, 14},
      {IDC_PORT, kEdit, "", kEditField, 46, 43, 39, 14},
      {IDCANCEL, kButton, "Cancel", kDefault, 151, 116, 50, 14},
      {IDC_APPLY, kButton, "Apply", BS_PUSHBUTTON | WS_TABSTOP | kChild, 96,
       116, 50, 14},
      {kNone, kStatic, "Delay after first :", kLabel, 62, 72, 52, 8},
      {kNone, kStatic, "Delay after next two events :", kLabel, 23, 91, 91, 8},
      {IDC_DELAY1, kEdit, "", kEditField, 118, 70, 40, 14},
      {IDC_DELAY2, kEdit, "", kEditField, 118, 91, 40, 14},
      {kNone, kStatic, "ms", kLabel, 162, 72, 10, 8},
      {kNone, kStatic, "ms", kLabel, 162, 91, 10, 8},
  };
  // The four settings' controls come first, each at its fixed place; then
  // the words beside them, right of their group; the live view's follow,
  // in their order, every one below them.
  const size_t beside = 4;
  const std::vector<DWORD> live = {
      kNone,          kNone,     kNone,          kNone,
      IDC_STATUS,     IDC_IN_FORCE, kNone,     IDC_PRESS_HEAD, IDC_ROWS,
      IDC_STRIP_TEXT, IDC_STRIP, IDC_LINES_HEAD, IDC_LINES,
      IDC_LEARN,      IDC_LEARN_WRITE, IDC_TEST, IDC_LEARN_TEXT};
  // The loop indexes live by i - expected.size(), so a larger count would run past its end. Here
  // 14 fixed controls and 17 live ones make 31.
  ASSERT_EQ(count, expected.size() + live.size());
  for (size_t i = 0; i < count; ++i) {
    // Each control starts on a four-byte boundary, while the text or creation data before it may
    // end off one.
    in.AlignDword();
    in.Dword(); // help id
    Control got;
    const DWORD extended = in.Dword();
    got.style = in.Dword();
    got.x = in.Short();
    got.y = in.Short();
    got.cx = in.Short();
    got.cy = in.Short();
    got.id = in.Dword();
    got.windowClass = in.TextOrOrdinal();
    got.text = in.TextOrOrdinal();
    // The inner call reads the byte count and moves past it, then Skip passes that many bytes; a
    // count of zero moves nothing more.
    in.Skip(in.Word()); // creation data
    if (i >= expected.size()) {
      EXPECT_EQ(got.id, live[i - expected.size()]) << "id of control " << i;
      // The group box ends at 7 + 194 = 201, so 205 leaves a gap of four units.
      if (i - expected.size() < beside)
        EXPECT_GE(got.x, 205) << "control " << i << " is right of the group";
      else
        EXPECT_GE(got.y, 138) << "control " << i << " is below the settings";
      // 426 is the dialog's height checked above.
      EXPECT_LE(got.y + got.cy, 426) << "control " << i << " is inside";
      if (got.id == IDC_STRIP) {
        // The static control types are values within the mask, not separate flags, so the masked
        // bits are compared as a whole.
        EXPECT_EQ(got.style & SS_TYPEMASK, static_cast<DWORD>(SS_OWNERDRAW));
      }
      // Live controls are held to their ids, order and area, not to exact places, sizes or texts.
      continue;
    }
    const Control &e = expected[i];
    EXPECT_EQ(extended, 0u) << "extended style of control " << i;
    EXPECT_EQ(got.style, e.style) << "style of control " << i;
    EXPECT_EQ(got.x, e.x) << i;
    EXPECT_EQ(got.y, e.y) << i;
    EXPECT_EQ(got.cx, e.cx) << i;
    EXPECT_EQ(got.cy, e.cy) << i;
    EXPECT_EQ(got.id, e.id) << "id of control " << i;
    EXPECT_EQ(got.windowClass, e.windowClass) << "class of control " << i;
    EXPECT_EQ(got.text, e.text) << "text of control " << i;
  }
}

} // namespace
