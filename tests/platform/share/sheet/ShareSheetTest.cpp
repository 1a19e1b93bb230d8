// The share sheet: its choices in order, the clipboard copy, and the program's own activities.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include "platform/share/sheet/ShareSheet.h"
#include "platform/ui/Images.h"
#include "platform/ui/Look.h"
#include "platform/ui/Sheets.h"
#include "tests/support/QtApplication.h"

namespace lv {
namespace {

// This test activity's offered_ flag decides both whether the sheet may list it and its title.
// prepareWithActivityItems records the text and link joined by "|", so a test can see exactly what
// it was given.
class Recorder : public ShareActivity {
public:
    explicit Recorder(bool offered) : offered_(offered) {}
    std::string activityType() const override { return "org.test.recorder"; }
    std::string activityTitle() const override { return offered_ ? "Record" : "Hidden"; }
    QPixmap activityImage() const override { return ui::image("cosmoria"); }
    bool canPerformWithActivityItems(const ShareItems&) const override { return offered_; }
    void prepareWithActivityItems(const ShareItems& items) override {
        prepared.push_back(items.text + "|" + items.link);
    }
    std::vector<std::string> prepared;

private:
    bool offered_;
};

class ShareSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Zero-length transitions let the sheet appear and go away without waiting on an
        // animation.
        ui::setTransitionDuration(std::chrono::milliseconds(0));
        root.resize(1024, 768);
        root.show();
    }
    ui::ActionSheet* open() {
        // The anchor is a 40x40 rectangle near the bottom of the 1024x768 root. The hidden
        // activity is passed first, so the resulting button order also shows that an activity that
        // cannot perform is left out.
        return ShareSheet::present(&root, QRect(500, 700, 40, 40), items, {hidden, recorder});
    }
    QApplication& application = test::application<QApplication>();  // before any widget
    QWidget root;
    ShareItems items{"A layout for Lunavel", "http://localhost:1337/cosmoria/AbC123"};
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>(true);
    std::shared_ptr<Recorder> hidden = std::make_shared<Recorder>(false);
};

TEST_F(ShareSheetTest, OffersMailCopyAndTheActivitiesThatCanPerform) {
    auto* sheet = open();
    // There are four buttons: Email, Copy, the one offered activity, and cancel last at index 3.
    // The hidden activity adds none.
    ASSERT_EQ(sheet->buttonCount(), 4);
    EXPECT_EQ(sheet->button(0)->text(), "Email");
    EXPECT_EQ(sheet->button(1)->text(), "Copy");
    EXPECT_EQ(sheet->button(2)->text(), "Record");
    EXPECT_EQ(sheet->cancelButtonIndex(), 3);
    // For a person to look at: <build>/screenshots/share-sheet.png.
    QDir().mkpath(QStringLiteral(LV_BUILD_DIR "/screenshots"));
    root.grab().save(QStringLiteral(LV_BUILD_DIR "/screenshots/share-sheet.png"));
    // Clicking the activity's button should prepare it exactly once with the shared items, and
    // should never prepare the activity that was not offered.
    QTest::mouseClick(sheet->button(2), Qt::LeftButton);
    EXPECT_EQ(recorder->prepared, (std::vector<std::string>{items.text + "|" + items.link}));
    EXPECT_TRUE(hidden->prepared.empty());
}

TEST_F(ShareSheetTest, CopyPutsTheTextAndTheLinkOnTheClipboardAndCancelDoesNothing) {
    // Clearing first means an empty clipboard afterwards proves that cancel copied nothing.
    QGuiApplication::clipboard()->clear();
    auto* sheet = open();
    sheet->dismissWithButton(sheet->cancelButtonIndex(), false);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
    EXPECT_TRUE(recorder->prepared.empty());

    // A new sheet is opened because the first one was dismissed.
    sheet = open();
    QTest::mouseClick(sheet->button(1), Qt::LeftButton);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // The plain text is the text and the link on separate lines, and the link is also the only URL
    // on the clipboard.
    EXPECT_EQ(data->text().toStdString(), items.text + "\n" + items.link);
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_EQ(data->urls()[0].toString().toStdString(), items.link);
}

}  // namespace
}  // namespace lv
