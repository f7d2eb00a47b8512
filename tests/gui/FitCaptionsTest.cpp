// Captions that need more room than designed, in real widgets with real fonts: what grows, how far,
// and what stays.
#include "gui/FitCaptions.h"
#include "gui/DesignFont.h"
#include "gui/WrapButton.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using trelvani::gui::FitCaptions;

namespace {

// The cases place controls in pixels relative to this width; the area is made exactly this wide.
constexpr int AreaWidth = 300;
const QString LongCaption = QStringLiteral("Verbinde beim Start und Löse Verbindung");

// One situation on an area of its own. The expected place is worked out before FitCaptions runs,
// so it may use size hints and the designed geometry, but not the result.
struct Case {
    const char* name;
    // Places the control under test (and its neighbours) on the area; returns the control.
    std::function<QWidget*(QWidget& area)> place;
    // Where the control must be afterwards, given where it was designed.
    std::function<QRect(const QWidget& control, const QRect& designed)> expected;
};

QRect Unchanged(const QWidget&, const QRect& designed) {
    return designed;
}

// Reads the hint from the control itself, as the width a caption needs differs with font and
// style; fixed numbers would hold for one font only.
QRect GrownToHint(const QWidget& control, const QRect& designed) {
    return {designed.topLeft(), QSize(control.sizeHint().width(), designed.height())};
}

// The area becomes the parent and so owns the control. The geometry is set by hand, without a
// layout, which is what makes the control one for FitCaptions to size.
template <typename T> T* Make(QWidget& area, const QString& text, const QRect& at) {
    auto* control = new T(text, &area);
    control->setGeometry(at);
    return control;
}

const Case Cases[] = {
    {"a check box too narrow for its caption grows to the right, keeping place and height",
     [](QWidget& area) {
         return Make<QCheckBox>(area, LongCaption, {8, 10, 60, 17});
     },
     GrownToHint},
    {"a caption that fits leaves its control alone",
     [](QWidget& area) {
         return Make<QCheckBox>(area, QStringLiteral("Ja"), {8, 10, 120, 17});
     },
     Unchanged},
    {"a push button narrower than the style's minimum but wide enough for its caption stays",
     [](QWidget& area) {
         // A style's size hint for a push button can exceed what its caption needs, so GrownToHint
         // would be the wrong expectation here.
         return Make<QPushButton>(area, QStringLiteral("&Ok"), {8, 10, 62, 25});
     },
     Unchanged},
    {"growth stops at the next control of the row",
     [](QWidget& area) {
         // The neighbour covers y 5 to 29 and the check box y 10 to 26, so they share a row.
         Make<QPushButton>(area, QStringLiteral("Rechts"), {150, 5, 60, 25});
         return Make<QCheckBox>(area, LongCaption, {8, 10, 60, 17});
     },
     [](const QWidget& control, const QRect& designed) {
         // Holds for hints of at least 142, the room from x 8 to the neighbour at 150. A hint of
         // 145 gives x 5 and width 145; one of 260 gives x 0 and width 150, with the caption still
         // cut.
         const int needed = control.sizeHint().width();
         // Too long for the room up to the neighbour: it moves left, as far as the area's edge.
         return QRect(std::max(0, 150 - needed), designed.y(), std::min(needed, 150), designed.height());
     }},
    {"a control of another row is no obstacle",
     [](QWidget& area) {
         // Starts at y 40, below the check box, which ends at 26.
         Make<QPushButton>(area, QStringLiteral("Unten"), {150, 40, 60, 25});
         return Make<QCheckBox>(area, LongCaption, {8, 10, 60, 17});
     },
     GrownToHint},
    {"at the right edge a label moves left, but not over the previous control of its row",
     [](QWidget& area) {
         new QLineEdit(&area);
         area.findChild<QLineEdit*>()->setGeometry(8, 8, 100, 21);
         auto* label = new QLabel(LongCaption, &area);
         label->setGeometry(AreaWidth - 40, 10, 30, 15);
         return label;
     },
     [](const QWidget& control, const QRect& designed) {
         // The line edit takes x 8 to 107, so 108 is the first free column. A hint of 150 gives x
         // 150 and width 150; a hint of 250 would need x 50, is held at 108 and gets 192.
         const int x = std::max(108, AreaWidth - control.sizeHint().width());
         return QRect(x, designed.y(), AreaWidth - x, designed.height());
     }},
    {"a label sized to its text that runs past the edge moves left, whole",
     [](QWidget& area) {
         // The label already has the width its text needs and only its place is wrong: 120 wide,
         // it starts at 240, ends 60 past the edge and must move to 180.
         auto* label = new QLabel(QStringLiteral("Verfügbare Laufwerke:"), &area);
         label->adjustSize();
         label->move(AreaWidth - label->width() / 2, 10);
         return label;
     },
     [](const QWidget& control, const QRect& designed) {
         return QRect(AreaWidth - control.width(), designed.y(), control.width(), designed.height());
     }},
    {"a group box grows to show its title and its items",
     [](QWidget& area) {
         // The box itself is placed by hand and has to grow, while the radio button inside belongs
         // to the box's layout.
         auto* box = new QGroupBox(QStringLiteral("Bei vorhandenen Dateien"), &area);
         auto* layout = new QVBoxLayout(box);
         layout->addWidget(new QRadioButton(LongCaption, box));
         box->setGeometry(8, 10, 80, 50);
         return box;
     },
     GrownToHint},
    {"a wrapping caption grows until its lines fit the height, no further",
     [](QWidget& area) {
         auto* button = new trelvani::gui::WrapButton(QStringLiteral("Test / Kopieren abbrechen"), &area);
         button->setGeometry(8, 10, 40, 35);
         return button;
     },
     [](const QWidget& control, const QRect& designed) {
         // Searches pixel by pixel for the smallest width whose wrapped lines fit the designed
         // height. This ends only because the caption on fewer lines fits the 35 pixels at some
         // width.
         int width = designed.width();
         while (control.heightForWidth(width) > designed.height())
             ++width;
         return QRect(designed.topLeft(), QSize(width, designed.height()));
     }},
};

// The parameter is the font family; the whole table of cases runs once for each.
class FitCaptionsWithFont : public ::testing::TestWithParam<const char*> {};

TEST_P(FitCaptionsWithFont, CaptionsGetTheRoomTheyNeed) {
    const QFont font = trelvani::gui::DesignFont(QString::fromLatin1(GetParam()), 8);
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.name);
        QWidget area;
        // The font must be set before the control is placed: a case may size its control by its
        // text at once, and the expected geometry is taken from hints in this font.
        area.setFont(font);
        area.setFixedSize(AreaWidth, 100);
        QWidget* control = c.place(area);
        const QRect designed = control->geometry();
        const QRect expected = c.expected(*control, designed);
        FitCaptions(&area);
        EXPECT_EQ(control->geometry(), expected);
        // Checked apart from the expected geometry, so that a case whose own formula leaves the
        // area fails too.
        EXPECT_TRUE(area.rect().contains(control->geometry()));
    }
}

INSTANTIATE_TEST_SUITE_P(Fonts, FitCaptionsWithFont,
                         ::testing::Values("Tahoma", "MS Sans Serif", "DejaVu Sans"));

// Radio buttons and everything else a layout places are the layout's to size.
TEST(FitCaptions, ControlsInALayoutAreLeftToIt) {
    // No event loop runs, so the layout does not place the check box by itself and the geometry
    // set by hand stays. 20 pixels are far too few for the caption; a change could only come from
    // the call under test.
    QWidget area;
    area.setFixedSize(AreaWidth, 100);
    auto* layout = new QVBoxLayout(&area);
    auto* check = new QCheckBox(LongCaption, &area);
    layout->addWidget(check);
    check->setGeometry(8, 10, 20, 17);
    FitCaptions(&area);
    EXPECT_EQ(check->geometry(), QRect(8, 10, 20, 17));
}

// Tahoma and MS Sans Serif come from Wine's font folder, which fontconfig does not search.
TEST(DesignFont, TheDesignFontsAreThere) {
    for (const char* family : {"Tahoma", "MS Sans Serif"}) {
        SCOPED_TRACE(family);
        const QFont font = trelvani::gui::DesignFont(QString::fromLatin1(family), 8);
        // QFontInfo tells the font really matched, whereas QFont::family() would only repeat the
        // name asked for and hide a missing font.
        EXPECT_EQ(QFontInfo(font).family(), QString::fromLatin1(family));
        EXPECT_EQ(font.pointSize(), 8);
    }
    // A family other than the two design fonts is expected to end up as Tahoma, not as whatever
    // fontconfig would choose.
    EXPECT_EQ(QFontInfo(trelvani::gui::DesignFont(QStringLiteral("Segoe UI"), 8)).family(), "Tahoma");
}

} // namespace
