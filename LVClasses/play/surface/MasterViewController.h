#pragma once
// The root screen: the landscape play area of 1024 x 768 points and its layers, bottom to top: the
// background, the padlayout container (where the play controller shows the current layout's
// surface), the menu bar (parked just below the visible area until shown), and the small info button
// at the lower left that brings the menu bar back. It slides the menu bar in and out, shows the check
// button that ends shaker-pad selection, silences the voices when the screen rotates, and holds the
// editor screen once made.
//
// The menu bar's own content belongs to the menu bar controller (Settings); the root screen makes it
// with the view, places its view and slides it. Main thread only.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <string_view>
#include <vector>

#include "LVClasses/core/Geometry.h"
#include "LVClasses/core/LVAppShell.h"
#include "LVClasses/play/menubar/SettingsHost.h"

class QAbstractAnimation;
class QAbstractButton;

namespace lv {

class LVController;
class Settings;

// Screen orientations.
enum class InterfaceOrientation {
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4
};

class MasterViewController : public QObject, public LVRootScreen, public LVMenuBarRoot {
public:
    // The menu bar's height in points.
    static constexpr double kMenuBarHeight = lv::kMenuBarHeight;
    // Animation durations (milliseconds).
    static constexpr int kMenuBarSlide = 300;
    static constexpr int kInfoButtonShow = 500;
    static constexpr int kInfoButtonHide = 200;

    // The controller's play state drives the surfaces; the content rectangle is also written to the
    // controller. The view is built on first request of view().
    explicit MasterViewController(LVController& controller);
    MasterViewController();  // on the shared controller
    ~MasterViewController() override;

    // The root view (built on first call), contentRect in size; put it into the window.
    QWidget* view();
    bool isViewLoaded() const { return !view_.isNull(); }

    // (0, 0, 1024, 768): the fixed play area.
    Rect contentRect() const { return contentRect_; }
    // The landscape content rectangle for screen bounds reported by a system of version
    // systemVersion: the bounds as they are, or with width and height swapped below version 8.0,
    // whose systems report their bounds in portrait.
    static Rect contentRectFor(Size bounds, std::string_view systemVersion);
    // Compares two version texts numerically, part by part ("10.2" > "8.0"): -1, 0 or 1.
    static int compareVersions(std::string_view a, std::string_view b);

    QWidget* padlayoutContainerView() const { return container_; }
    // The menu bar, made with the view; the root screen owns it. Setting another parks its view below
    // the visible area, above the container, hands it this screen and drops the previous one.
    Settings* settingsView() const { return settingsView_.get(); }
    void setSettingsView(std::unique_ptr<Settings> bar);
    // The editor screen, made on first use by the padlayout menu and kept (owned by the root view).
    QWidget* EditorViewControl() const { return editor_; }
    void setEditorViewControl(QWidget* editor) { editor_ = editor; }

    void showMenubar();
    void hideMenubar() override;
    void showInfobutton();
    void hideInfobutton();
    void showShakerModeCheckButton() override;
    void shakerModeCheckButtonPressed();

    // Shows a modal screen over the whole play area (it becomes a child of the root view).
    void presentViewController(QWidget* screen);

    static bool prefersStatusBarHidden() { return true; }
    static bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o);
    // Silences every sounding voice before the screen turns.
    void willRotateToInterfaceOrientation(InterfaceOrientation o, double duration);

    // LVRootScreen
    std::shared_ptr<LVPadlayoutSurface> makeSurface(const std::shared_ptr<LVPadlayout>& layout) override;
    void showSurface(const std::shared_ptr<LVPadlayoutSurface>& surface) override;
    void fillPadlayouts() override;

    // The parts of the screen, for tests and the other screens.
    QWidget* backgroundView() const { return background_; }
    QAbstractButton* infoButton() const { return info_; }
    QAbstractButton* shakerCheckButton() const { return check_; }

private:
    friend struct MasterViewControllerTestAccess;
    // Ends every running animation of this screen at its end state.
    void finishAnimations();
    bool animating() const;
    double infoButtonAlpha() const;
    double shakerCheckButtonAlpha() const;

    void viewDidLoad();
    void animate(QAbstractAnimation* animation);
    void parkMenuBar();

    LVController& controller_;
    bool registered_ = false;
    Rect contentRect_;
    QPointer<QWidget> view_;
    QPointer<QWidget> background_;
    QPointer<QWidget> container_;
    QPointer<QAbstractButton> info_;
    QPointer<QAbstractButton> check_;
    QPointer<QWidget> editor_;
    std::unique_ptr<Settings> settingsView_;
    std::vector<QPointer<QAbstractAnimation>> animations_;
    QPointer<QAbstractAnimation> barSlide_;
    QPointer<QAbstractAnimation> infoFade_;
};

}  // namespace lv
