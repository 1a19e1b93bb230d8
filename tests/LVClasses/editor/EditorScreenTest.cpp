// The editor screen: loading, the hint, adding, duplicating, deleting and selecting pads, dragging,
// flinging, pinching and snapping them with touches, saving into the slot and discarding.

#include <sys/stat.h>

#include <QLineF>
#include <filesystem>
#include <fstream>
#include <functional>

#include "LVClasses/editor/EditorItem.h"
#include "platform/files/Files.h"
#include "tests/LVClasses/editor/EditorFixture.h"
#include "tests/support/LogCatcher.h"

namespace lv::test {
namespace {

using editor::EditorViewController;
using editor::LVEditorPad;

// Turns a pad model's centre into a scene point, so tests can touch a pad where it is and compare
// the model with its view's centre().
QPointF at(const std::shared_ptr<LVPad>& pad) {
    return QPointF(pad->center().x, pad->center().y);
}

// Collects pad numbers in layout order, so one comparison checks which pads are left and in what
// order they sit.
std::vector<int> numbers(const LVPadlayout& layout) {
    std::vector<int> n;
    for (const auto& p : *layout.pads()) n.push_back(p->number());
    return n;
}

// The popovers as a recording double: it tells which was asked for, and presents nothing.
struct Popovers : editor::LVEditorPopovers {
    // Records the label of the pad asked about and the anchor rectangle, then returns nullptr so
    // no popover is ever presented; it dereferences label(), so the pad must have one.
    ui::Popover* showPadSettings(EditorViewController&, const QRect& anchor,
                                 const std::shared_ptr<LVPad>& pad, LVEditorPad*) override {
        asked.push_back("pad " + *pad->label());
        anchors.push_back(anchor);
        return nullptr;
    }
    // Shares the anchors vector with the pad settings request, so anchors.front() is the first
    // request of either kind and anchors.back() the latest.
    ui::Popover* showLayoutMenu(EditorViewController&, const QRect& anchor,
                                const std::shared_ptr<LVPadlayout>&) override {
        asked.push_back("layout");
        anchors.push_back(anchor);
        return nullptr;
    }
    std::vector<std::string> asked;
    std::vector<QRect> anchors;
};

// Each test edits a layout made by makeLayout or threePads and drives the editor with taps, drags
// and multi-finger touches.
class EditorScreenTest : public EditorFixture {
protected:
    // Pads numbered 1, 2 and 5.
    std::shared_ptr<LVPadlayout> threePads() {
        // All three pads are radius 80 at y 200, 300 apart, with notes 60, 62 and 64; the gap in
        // the numbers shows a new pad gets 6 rather than the free 3.
        auto p1 = makePad("a", 200, 200, 80, 60), p2 = makePad("b", 500, 200, 80, 62),
             p5 = makePad("c", 800, 200, 80, 64);
        p1->setNumber(1);
        p2->setNumber(2);
        p5->setNumber(5);
        auto layout = makeLayout("three", {p1, p2, p5});
        // A fixed identifier lets a test find the saved file through
        // customFile(*source->objectID()).
        layout->setObjectID("3C0FFEE0-0000-4000-8000-000000000001");
        layout->setEditable(true);
        return layout;
    }
    // Holds still long enough before lifting that no fling follows.
    void dragAndHold(int id, QPointF a, QPointF b, double step = 5) {
        // drag with false leaves the finger down at b, and the release follows 200 later from the
        // same point.
        drag(id, a, b, step, false);
        release(id, b, 200);
    }
    // The store writes a custom layout into this folder under the fixture's dir, using the
    // layout's objectID as the file name.
    std::string customFile(const std::string& id) const { return dir + "/documents/CustomPadlayouts/" + id; }
    Popovers popovers;
};

TEST_F(EditorScreenTest, EditingWorksOnADeepCopyThatKeepsTheIdentifier) {
    auto source = threePads();
    // The current slot at the moment of loading is what replace() reports, here 2.
    play().setCurrentPadlayout(2);
    edit(source);
    auto copy = editor->padlayout();
    EXPECT_NE(copy, source);
    EXPECT_EQ(copy->objectID(), source->objectID());
    EXPECT_TRUE(copy->editable());
    EXPECT_EQ(editor->replace(), 2);
    EXPECT_FALSE(editor->edited());
    // The most recently touched pad starts as the last pad of the loaded copy.
    EXPECT_EQ(editor->lastPad(), copy->pads()->back());
    ASSERT_EQ(editor->padViews().size(), 3u);
    // Moving the copy's first pad 40 to the right must change only the copy: 200 becomes 240 in
    // the copy and stays 200 in the source.
    dragAndHold(1, at(copy->pads()->front()), at(copy->pads()->front()) + QPointF(40, 0));
    EXPECT_EQ(source->pads()->front()->center().x, 200) << "the source layout is untouched";
    EXPECT_EQ(copy->pads()->front()->center().x, 240);
}

TEST_F(EditorScreenTest, ANewLayoutHasAFreshIdentifierAndTheHintComesAndGoes) {
    auto templ = threePads();
    // With no name given, the layout takes the default name checked below; it also needs a fresh
    // identifier, so it cannot share the template's.
    editor->createNewPadlayout(templ, std::nullopt);
    editor->viewWillAppear();
    EXPECT_NE(editor->padlayout()->objectID(), templ->objectID());
    // 36 characters is the length of a UUID in its usual text form.
    EXPECT_EQ(editor->padlayout()->objectID()->size(), 36u);
    EXPECT_EQ(editor->padlayout()->name(), std::optional<std::string>("New padlayout"));
    EXPECT_EQ(editor->padlayout()->pads()->size(), 3u);

    // Without a template the layout has no pads, which is the case in which the hint fades in,
    // reaching 0.8 opacity by 450 ms.
    editor->createNewPadlayout(nullptr, std::string("Mine"));
    editor->viewWillAppear();
    EXPECT_EQ(editor->padlayout()->name(), std::optional<std::string>("Mine"));
    animate(200);
    EXPECT_GT(editor::EditorViewControllerTestAccess::helperView(*editor)->opacity(), 0.1);
    animate(250);
    EXPECT_DOUBLE_EQ(editor::EditorViewControllerTestAccess::helperView(*editor)->opacity(), 0.8);

    // The first pad: number 1, radius 200, note 60, no label, in the middle, growing from nothing.
    editor->helperPlusButton()->click();
    // The first pad's frame is 2.5 × radius wide: 2.5 × 200 = 500, centred at (512, 384), so it
    // starts at 512 − 250 = 262 and 384 − 250 = 134.
    auto first = editor->padlayout()->pads()->front();
    EXPECT_EQ(first->number(), 1);
    EXPECT_EQ(first->radius(), 200);
    EXPECT_EQ(first->midi(), 60);
    EXPECT_EQ(first->label(), std::optional<std::string>(""));
    EXPECT_EQ(at(first), QPointF(512, 384));
    LVEditorPad* view = viewOf(first);
    EXPECT_EQ(view->scale(), 0);
    animate(450);
    EXPECT_EQ(view->scale(), 1);
    EXPECT_EQ(view->frame(), QRectF(262, 134, 500, 500));
    EXPECT_EQ(editor::EditorViewControllerTestAccess::helperView(*editor)->opacity(), 0)
        << "the hint faded out";

    // Deleting the last pad brings the hint back.
    view->tapped();
    // flush lets the deferred removal run before the hint's fade back in is timed.
    view->deleteButton()->click();
    flush();
    animate(450);
    EXPECT_DOUBLE_EQ(editor::EditorViewControllerTestAccess::helperView(*editor)->opacity(), 0.8);
    EXPECT_TRUE(editor->padViews().empty());
}

// Each row loads threePads afresh, runs one action and checks the edited flag, the pad numbers in
// order and the number of views.
TEST_F(EditorScreenTest, ActionsAndWhatTheyLeave) {
    struct Row {
        const char* what;
        std::function<void()> act;
        bool edited;
        std::vector<int> numbers;
    };
    // Selecting a pad counts as an edit but a tap on bare surface does not; adding or duplicating
    // leaves the order 5, 2, 1 plus the new 6, not the loaded order with 6 appended.
    const Row rows[] = {
        {"nothing", [] {}, false, {1, 2, 5}},
        {"tap a pad",
         [this] {
             tapAt({200, 200});
         },
         true,
         {1, 2, 5}},
        {"tap the bare surface",
         [this] {
             tapAt({500, 600});
         },
         false,
         {1, 2, 5}},
        {"add", [this] { editor->plusButton()->click(); }, true, {5, 2, 1, 6}},
        {"duplicate",
         [this] {
             tapAt({500, 200});
             editor->padViews().back()->duplicateButton()->click();
         },
         true,
         {5, 2, 1, 6}},
        {"delete",
         [this] {
             // The delete button is tapped through the surface, not clicked, so the touch has to
             // reach the button; the front view is pad 1, leaving {2, 5}.
             LVEditorPad* v = editor->padViews().front();
             v->tapped();
             tapAt(v->deleteButton()->mapToScene(v->deleteButton()->bounds().center()));
         },
         true,
         {2, 5}},
        {"open the layout menu", [this] { editor->menuButton()->click(); }, true, {1, 2, 5}},
    };
    // The popover double is installed after each load, so the layout menu row records its request
    // instead of presenting anything.
    for (const Row& row : rows) {
        edit(threePads());
        editor->setPopovers(&popovers);
        row.act();
        flush();
        EXPECT_EQ(editor->edited(), row.edited) << row.what;
        EXPECT_EQ(numbers(*editor->padlayout()), row.numbers) << row.what;
        EXPECT_EQ(editor->padViews().size(), row.numbers.size()) << row.what;
        for (LVEditorPad* v : editor->padViews())
            EXPECT_EQ(v->padDelegate()->radius(), 80) << row.what << ": a copy keeps its source's size";
    }
    // The added pad copies the last pad loaded (number 5, "c"), sits in the middle with no label.
    edit(threePads());
    // With no pad selected, the added pad copies the last pad loaded (note 64) and is placed at
    // the middle of the 1024 × 768 surface with an empty label.
    editor->plusButton()->click();
    auto added = editor->padlayout()->pads()->back();
    EXPECT_EQ(added->midi(), 64);
    EXPECT_EQ(at(added), QPointF(512, 384));
    EXPECT_EQ(added->label(), std::optional<std::string>(""));
}

// A radius-80 pad fills the middle, so the new radius-80 pad must be set 160 to 162 away, about
// two radii, touching it without covering it.
TEST_F(EditorScreenTest, ANewPadLeavesThePadInTheMiddleInSight) {
    edit(makeLayout("middle", {makePad("m", 512, 384, 80, 60)}));
    auto middle = editor->padlayout()->pads()->front();
    editor->plusButton()->click();
    auto added = editor->padlayout()->pads()->back();
    ASSERT_NE(added, middle);
    EXPECT_GE(QLineF(at(added), at(middle)).length(), 160) << "it lies on the pad in the middle";
    EXPECT_LE(QLineF(at(added), at(middle)).length(), 162) << "not the nearest free place";
    animate(450);
    // After the 450 ms grow animation the view sits on the model's centre.
    EXPECT_EQ(viewOf(added)->centre(), at(added));
    tapAt(at(middle));
    // Tapping the middle pad still selects it, which shows the new pad does not cover it.
    EXPECT_TRUE(viewOf(middle)->isActive()) << "the pad in the middle no longer takes its touches";
}

// Eight radius-130 pads on a 260-point grid, plus two at y 650, leave no free place on the
// surface.
TEST_F(EditorScreenTest, OnAFullSurfaceANewPadStaysClearOfTheButtonsAndTheNextClickOnSaveSaves) {
    // Two rows of pads and two more low down: nowhere is free, and the place that overlaps least on
    // the whole surface is at the bottom edge, over + and the check mark.
    std::vector<std::shared_ptr<LVPad>> pads;
    for (double x : {130, 390, 650, 910})
        for (double y : {130, 390}) pads.push_back(makePad("p", x, y, 130, 60));
    pads.push_back(makePad("p", 340, 650, 130, 60));
    pads.push_back(makePad("p", 860, 650, 130, 60));
    auto layout = makeLayout("full", pads);
    layout->setObjectID("3C0FFEE0-0000-4000-8000-000000000002");
    layout->setEditable(true);
    edit(layout);
    editor->plusButton()->click();
    animate(450);
    auto added = editor->padlayout()->pads()->back();
    const QRectF bar = editor::EditorViewControllerTestAccess::buttonsView(*editor)->frame();
    // The new pad must end above the top of the button bar and at least 52 below the top edge,
    // clear of the notice.
    EXPECT_LE(at(added).y() + added->radius(), bar.top()) << "the new pad reaches under the buttons";
    EXPECT_GE(at(added).y() - added->radius(), 52) << "the new pad reaches under the notice";
    // The save button is tapped through the surface; isClosing shows the touch reached the button
    // rather than the new pad lying nearby.
    tapAt(editor->saveButton()->mapToScene(editor->saveButton()->bounds().center()));
    EXPECT_TRUE(editor->isClosing()) << "the click on the check mark did not save";
    EXPECT_FALSE(viewOf(added)->isActive());
}

// padViews()[1] is pad b at (500, 200); its settings anchor is a 60 × 60 square centred on the
// pad's centre, (470, 170) to (530, 230).
TEST_F(EditorScreenTest, AButtonsTouchReachesOnlyTheButton) {
    edit(threePads());
    editor->setPopovers(&popovers);
    LVEditorPad* v = editor->padViews()[1];
    tapAt(at(v->padDelegate()));
    ASSERT_TRUE(v->isActive());
    const QPointF settings = v->settingsButton()->mapToScene(v->settingsButton()->bounds().center());
    tapAt(settings);
    EXPECT_EQ(popovers.asked, std::vector<std::string>({"pad b"}));
    EXPECT_EQ(popovers.anchors.front(), QRect(470, 170, 60, 60));
    EXPECT_TRUE(v->isActive()) << "the surface's tap did not see it";
    editor->menuButton()->click();
    EXPECT_EQ(popovers.anchors.back(), QRect(452, 715, 60, 60));
}

// A held drag moves pad 2 from y 200 to y 400 in both the model and the view, and makes it
// lastPad().
TEST_F(EditorScreenTest, ADragMovesThePadAndAFlingGlidesToTheEdgeAndStops) {
    edit(threePads());
    auto pad = editor->padlayout()->pads()->at(1);
    dragAndHold(1, {500, 200}, {500, 400});
    EXPECT_EQ(at(pad), QPointF(500, 400));
    EXPECT_EQ(viewOf(pad)->centre(), QPointF(500, 400));
    EXPECT_EQ(editor->lastPad(), pad);

    // Fast to the left and let go at once: it glides on, stopping with its centre on the edge.
    drag(1, {500, 400}, {300, 400}, 20);
    // The model takes the glide's end at once, with its centre clamped to x 0; the view only
    // reaches it after the 400 ms animation.
    EXPECT_EQ(at(pad), QPointF(0, 400)) << "the pad's centre is where the glide ends";
    animate(400);
    EXPECT_EQ(viewOf(pad)->centre(), QPointF(0, 400));
}

// Both pads keep the default number, so each finger must be matched to its own pad rather than
// looked up by number.
TEST_F(EditorScreenTest, TwoPadsWithEqualNumbersDragAtOnceEachByItsOwnFinger) {
    auto p = makePad("p", 200, 300, 80, 60), q = makePad("q", 700, 300, 80, 60);  // both number 0
    edit(makeLayout("twins", {p, q}));
    press(1, {200, 300});
    touches().stationary(1).press(2, {700, 300});
    for (int i = 1; i <= 20; ++i)
        touches().move(1, QPoint(200, 300 + 5 * i)).move(2, QPoint(700 - 5 * i, 300));
    touches(300).release(1, {200, 400}).release(2, {600, 300});
    auto pads = editor->padlayout()->pads();
    EXPECT_EQ(at(pads->at(0)), QPointF(200, 400));
    EXPECT_EQ(at(pads->at(1)), QPointF(600, 300));
}

// Fingers start 100 apart about the pad's centre and spread, or close, to spreadTo in ten steps;
// the radius stays within 80 to 280, so a spread to 5, 0 or 900 hits a limit.
TEST_F(EditorScreenTest, APinchResizesWithinLimitsAboutTheCentre) {
    // Each step grows the pad by 1 plus the step's change of scale, so a spread to 150 % grows it
    // somewhat more than half again.
    struct Case {
        double spreadTo;  // from 100
        float least, most;
    };
    for (Case c : {Case{150, 120, 140}, Case{5, 80, 80}, Case{0, 80, 80}, Case{900, 280, 280}}) {
        edit(makeLayout("one", {makePad("p", 512, 384, 80, 60)}));
        auto pad = editor->padlayout()->pads()->front();
        const QPointF m(512, 384);
        press(1, (m - QPointF(50, 0)));
        touches().stationary(1).press(2, (m + QPointF(50, 0)).toPoint());
        for (int i = 1; i <= 10; ++i) {
            // For spreadTo 150, half goes from 52.5 at step 1 to 75 at step 10, rounded to whole
            // pixels by toPoint.
            const double half = (50 + (c.spreadTo / 2 - 50) * i / 10.0);
            touches().move(1, (m - QPointF(half, 0)).toPoint()).move(2, (m + QPointF(half, 0)).toPoint());
        }
        touches()
            .release(1, (m - QPointF(c.spreadTo / 2, 0)).toPoint())
            .release(2, (m + QPointF(c.spreadTo / 2, 0)).toPoint());
        EXPECT_GE(pad->radius(), c.least) << c.spreadTo;
        EXPECT_LE(pad->radius(), c.most) << c.spreadTo;
        EXPECT_EQ(at(pad), m) << c.spreadTo;
        EXPECT_EQ(viewOf(pad)->centre(), m) << c.spreadTo;
        // Once the pinch ends the view is rebuilt at 2.5 × the new radius with scale back at 1,
        // not left scaled.
        EXPECT_NEAR(viewOf(pad)->frame().width(), 2.5 * pad->radius(), 1e-3) << c.spreadTo;
        EXPECT_EQ(viewOf(pad)->scale(), 1) << c.spreadTo;
        EXPECT_TRUE(editor->edited());
    }
}

// The still pad's centre line is x 300; the moved pad comes quickly to x 320, too fast to snap.
TEST_F(EditorScreenTest, ASlowDragSnapsOntoAnotherPadsCentreLineAndDrawsOneGuide) {
    controller->setSnapIn(true);
    auto still = makePad("still", 300, 200, 80, 60), moved = makePad("moved", 600, 500, 80, 60);
    edit(makeLayout("two", {still, moved}));
    moved = editor->padlayout()->pads()->back();
    // Quickly most of the way (too fast to snap), then slowly: the centre line catches at 5.9 points.
    drag(1, {600, 500}, {320, 500}, 10, false);
    EXPECT_EQ(at(moved).x(), 320);
    // Steps of one point keep the drag slow; at 306 it is 6 points off the line and does not snap.
    for (int i = 1; i <= 14; ++i) moveTo(1, {320.0 - i, 500});  // 6 points off at 306: no snap yet
    EXPECT_EQ(at(moved).x(), 306);
    moveTo(1, {305, 500});
    // At 305, 5 points off, the centre jumps onto the line at 300 and one guide is drawn.
    EXPECT_EQ(at(moved).x(), 300);
    EXPECT_EQ(editor::GuideLayerTestAccess::guideCount(
                  *editor::EditorViewControllerTestAccess::connectionLineView(*editor)),
              1)
        << "one guide per snap";
    // The guide fades after release; 900 ms of animation plus a flush let it be removed.
    release(1, {305, 500}, 200);
    animate(900);
    flush();
    EXPECT_EQ(editor::GuideLayerTestAccess::guideCount(
                  *editor::EditorViewControllerTestAccess::connectionLineView(*editor)),
              0)
        << "the guide faded and went";
}

// Three slots with slot 1 current at load; the current slot is changed to 2 before saving, to show
// the save still targets the slot taken at load.
TEST_F(EditorScreenTest, SavingWritesTheFileThroughTheStoreAndPutsTheLayoutIntoItsSlot) {
    auto source = threePads();
    play().setPadlayouts({makeLayout("s0", {}), makeLayout("s1", {}), makeLayout("s2", {})});
    play().setCurrentPadlayout(1);
    bool closed = false;
    editor->setOnClosed([&] { closed = true; });
    edit(source);
    dragAndHold(1, {200, 200}, {200, 300});
    play().setCurrentPadlayout(2);  // the slot taken at load is the one replaced
    editor->saveButton()->click();
    ASSERT_TRUE(editor->isClosing());
    // The file is read with a 1 MiB limit and decoded the same way the store would read it back.
    auto file = files::readFile(customFile(*source->objectID()), 1 << 20);
    ASSERT_TRUE(file);
    auto stored = LVController::decodeCustomFile(*file);
    EXPECT_EQ(stored->pads()->front()->center().y, 300);
    EXPECT_TRUE(stored->editable());
    EXPECT_EQ(play().currentPadlayout(), 1);
    // After saving, slot 1 holds a layout equal to the stored file and becomes current again.
    EXPECT_TRUE(play().padlayouts().at(1)->isEqualToLayout(*stored));
    animate(400);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(editor->isVisible());
}

TEST_F(EditorScreenTest, AFailedSaveKeepsTheEditorOpenWithItsEdits) {
    struct Case {
        const char* what;
        std::function<void(LVPadlayout&)> spoil;
    };
    // One case puts a plain file where the custom folder belongs; the other gives an identifier
    // with parent-directory parts, and the check on dir + "/escaped" makes sure nothing was
    // written outside the folder.
    const Case cases[] = {
        {"the custom folder cannot be made",
         [this](LVPadlayout&) {
             std::filesystem::create_directories(dir + "/documents");
             std::ofstream(dir + "/documents/CustomPadlayouts") << "a file where the folder goes";
         }},
        {"an identifier that leaves the folder",
         [](LVPadlayout& layout) { layout.setObjectID("../../escaped"); }},
    };
    // For each case the editor must stay open with the error overlay shown, log exactly one line
    // under "layouts", leave slot 1 as the same object, and keep the dragged pad at y 300.
    for (const Case& c : cases) {
        LogCatcher log{"layouts"};
        play().setPadlayouts({makeLayout("s0", {}), makeLayout("s1", {})});
        play().setCurrentPadlayout(1);
        auto before = play().padlayouts().at(1);
        auto source = threePads();
        c.spoil(*source);
        edit(source);
        dragAndHold(1, {200, 200}, {200, 300});
        editor->saveButton()->click();
        EXPECT_FALSE(editor->isClosing()) << c.what;
        EXPECT_TRUE(editor->errorOverlay() && editor->errorOverlay()->isShowing()) << c.what;
        EXPECT_EQ(log.lines().size(), 1u) << c.what;
        EXPECT_EQ(play().padlayouts().at(1), before) << c.what << ": the slot keeps its layout";
        EXPECT_EQ(editor->padlayout()->pads()->front()->center().y, 300) << c.what << ": nothing lost";
        EXPECT_FALSE(std::filesystem::exists(dir + "/escaped")) << c.what;
        // Three seconds let the error overlay run its course; removing documents lets the next
        // case start with no folder.
        loop.advance(std::chrono::seconds(3));
        flush();
        std::filesystem::remove_all(dir + "/documents");
    }
}

// A close with no edit closes after the 400 ms animation without asking.
TEST_F(EditorScreenTest, ClosingAsksFirstOnlyWhenEdited) {
    int closed = 0;
    editor->setOnClosed([&] { ++closed; });
    edit(threePads());
    editor->closeButton()->click();
    animate(400);
    EXPECT_EQ(closed, 1) << "nothing touched: closed at once";

    editor->show();
    edit(threePads());
    // This tap selects a pad, which counts as an edit, so the next close shows the discard sheet.
    tapAt({200, 200});
    editor->closeButton()->click();
    ASSERT_TRUE(editor->discardSheet() && editor->discardSheet()->isShown());
    // Dismissing with -1 keeps the editor open and keeps its edits.
    editor->discardSheet()->dismissWithButton(-1, false);  // a touch outside the sheet
    loop.advance(std::chrono::seconds(1));
    animate(400);
    EXPECT_EQ(closed, 1) << "still open";
    EXPECT_TRUE(editor->edited());

    editor->closeButton()->click();
    flush();
    ASSERT_TRUE(editor->discardSheet());
    // Button 0 discards; the editor is still open at 400 ms and has closed by 600 ms.
    editor->discardSheet()->dismissWithButton(0, false);
    loop.advance(std::chrono::milliseconds(400));
    EXPECT_FALSE(editor->isClosing()) << "the close waits half a second";
    loop.advance(std::chrono::milliseconds(200));
    animate(400);
    EXPECT_EQ(closed, 2);
}

// Snapping is turned on so that snapping also runs under the rough touches below.
TEST_F(EditorScreenTest, HostileFingersAndLayoutsLeaveEveryPadOnTheSurfaceAndNothingSounding) {
    controller->setSnapIn(true);
    PadList many;
    // 200 pads of radius 30 in 20 columns 50 apart and 10 rows 70 apart, from (40, 40) to (990,
    // 670).
    for (int i = 0; i < 200; ++i)
        many.push_back(makePad("m", 40 + (i % 20) * 50, 40 + (i / 20) * 70, 30, 60));
    // Each layout is an empty one, the crowded one and threePads; an empty layout is pressed at
    // the middle of the surface.
    for (const auto& layout : {makeLayout("empty", {}), makeLayout("many", many), threePads()}) {
        edit(layout);
        if (!layout->pads()->empty()) tapAt(at(layout->pads()->front()));
        auto pads = editor->padlayout()->pads();
        const QPointF p = pads->empty() ? QPointF(512, 384) : at(pads->front());
        // Three fingers on one pad, dragged off the surface.
        const QPoint q = p.toPoint();
        touches().press(1, q).press(2, q + QPoint(5, 5)).press(3, q - QPoint(5, 5));
        for (int i = 1; i <= 30; ++i)
            touches()
                .move(1, q + QPoint(-60 * i, 40 * i))
                .move(2, q + QPoint(5 + 30 * i, 5))
                .move(3, q - QPoint(5, 5 + 30 * i));
        touches()
            .release(1, q + QPoint(-1800, 1200))
            .release(2, q + QPoint(905, 5))
            .release(3, q - QPoint(5, 905));
        // Only layouts with two or more pads get the pinch down to zero spread while a third
        // finger drags another pad 1200 to the right.
        if (pads->size() >= 2) {
            // A pinch to nothing on one pad while another is dragged off the surface.
            const QPoint a = at(pads->at(0)).toPoint(), b = at(pads->at(1)).toPoint();
            touches().press(1, a - QPoint(20, 0)).press(2, a + QPoint(20, 0)).press(3, b);
            for (int i = 1; i <= 20; ++i)
                touches()
                    .move(1, a - QPoint(20 - i, 0))
                    .move(2, a + QPoint(20 - i, 0))
                    .move(3, b + QPoint(60 * i, 0));
            touches().release(1, a).release(2, a).release(3, b + QPoint(1200, 0));
        }
        animate(500);
        // Afterwards no touch may still be tracked, every centre must lie within 0..1024 × 0..768,
        // and each radius must be 30 as loaded or within the 80 to 280 limits.
        EXPECT_EQ(editor->surface()->touchCount(), 0u);
        for (const auto& pad : *editor->padlayout()->pads()) {
            EXPECT_GE(pad->center().x, 0);
            EXPECT_LE(pad->center().x, 1024);
            EXPECT_GE(pad->center().y, 0);
            EXPECT_LE(pad->center().y, 768);
            EXPECT_TRUE(pad->radius() == 30 || pad->radius() == 80 ||
                        (pad->radius() >= 80 && pad->radius() <= 280));
        }
        // No view may be left turning a wheel once all fingers are up.
        for (LVEditorPad* v : editor->padViews()) EXPECT_EQ(v->rotationState(), LVEditorPad::kTurnsNothing);
        flush();
    }
}

}  // namespace
}  // namespace lv::test
