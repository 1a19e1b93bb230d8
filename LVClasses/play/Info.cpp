/*
 * Builds the info panel on the first call to view(): a paged scroll whose first page holds the
 * credits, the link table and the rating button, followed by one page per video, with a page
 * control kept in step with the scroll offset. Each video page gets a placeholder under a window
 * overlay; the first time the overlay is shown it makes a player from the video module and loads
 * an embedding document, and the player's swipes are turned back into drags of the paged scroll.
 * Link rows go through the environment's open callbacks. A failure reported later is posted to the
 * loop through a shared, mutex-guarded gate that the destructor closes, and it shows an alert.
 */
#include "LVClasses/play/Info.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "LVClasses/core/LVController.h"
#include "LVClasses/play/TextButton.h"
#include "LVClasses/play/menubar/Settings.h"
#include "LVClasses/play/video/VideoModule.h"
#include "platform/localisation/Localisation.h"
#include "platform/log/Log.h"
#include "platform/ui/Hud.h"
#include "platform/ui/Images.h"
#include "platform/ui/Look.h"
#include "platform/ui/PagedScroll.h"
#include "platform/ui/Sheets.h"
#include "platform/ui/WindowOverlay.h"
#include "platform/urlopen/UrlOpen.h"

namespace lv::play {

namespace {

QString loc(const char* key) {
    return QString::fromStdString(localized(key));
}

// One title per video, in page order: title i belongs to page i + 1.
constexpr const char* kTitles[Info::kVideos] = {"Padlayouts Tutorial", "Jam with Audiobus",
                                                "Record and Share", "MIDI Tutorial"};

struct Row {
    const char* text;
    const char* image;  // none: nullptr
};
// Indexed by link-table row, matching the cases of didSelectRow: 0 tutorial, 1 videos, 2 forum, 3
// feedback mail, 4 Facebook, 5 Twitter. Only the last four carry an image.
constexpr Row kRowTable[Info::kRows] = {{"Info Tutorial", nullptr},   {"Info Videos", nullptr},
                                        {"Info Forum", "08-chat"},    {"Info Feedback", "18-envelope"},
                                        {"Facebook", "208-facebook"}, {"Twitter", "210-twitterbird"}};

// The panel: black, with the rounded corner and the border the menu bar gives it as properties.
class Panel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The corner, border width and colour are dynamic properties. Missing ones read as 0 or as
        // an invalid colour, which draws a square black panel with no border.
        const double radius = property("cornerRadius").toDouble();
        const double border = property("borderWidth").toDouble();
        const QColor colour = property("borderColor").value<QColor>();
        // Inset by half the border so the stroke, centred on the path, stays inside the widget; a
        // 2-point border is inset by 1 on each side.
        const QRectF r = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
        p.setBrush(Qt::black);
        p.setPen(border > 0 && colour.isValid() ? QPen(colour, border) : QPen(Qt::NoPen));
        p.drawRoundedRect(r, radius, radius);
    }
};

// The credits: the localised "Concept & Development" over the credited name in a larger size, centred,
// ten points between the lines. A double tap switches the articulation on.
class Credits : public QWidget {
public:
    Credits(QWidget* parent, QString heading, QString name, std::function<void()> doubleTap)
        : QWidget(parent),
          heading_(std::move(heading)),
          name_(std::move(name)),
          doubleTap_(std::move(doubleTap)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setPen(Qt::white);
        const QFont small = ui::screenFont("GillSans-Light", 17);
        const QFont large = ui::screenFont("GillSans-Light", 24);
        const double h1 = QFontMetricsF(small).height();
        const double h2 = QFontMetricsF(large).height();
        // Centres the two-line block vertically: a 100-point height with lines of 20 and 28 leaves
        // (100 - 58) / 2 = 21 points above.
        const double top = (height() - (h1 + 10 + h2)) / 2;
        p.setFont(small);
        p.drawText(QRectF(0, top, width(), h1), Qt::AlignCenter, heading_);
        p.setFont(large);
        p.drawText(QRectF(0, top + h1 + 10, width(), h2), Qt::AlignCenter, name_);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        // Accepted so the double click goes no further up the widget tree.
        event->accept();
        if (doubleTap_) doubleTap_();
    }

private:
    QString heading_, name_;
    std::function<void()> doubleTap_;
};

// A video's place on its page: a dark frame under its title, seen until the player covers it (and
// where the video module cannot be opened).
class VideoPlace : public QWidget {
public:
    VideoPlace(QWidget* parent, QString title) : QWidget(parent), title_(std::move(title)) {
        // Mouse events pass through the placeholder to the scroll content behind it, so presses
        // there still drag the pages.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(20, 20, 22));
        p.setPen(QPen(QColor(255, 255, 255, 60), 1));
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        p.setPen(QColor(255, 255, 255, 120));
        p.setFont(ui::screenFont("GillSans-Light", 16));
        p.drawText(rect(), Qt::AlignCenter, title_);
    }

private:
    QString title_;
};

// A row of the link table: black, white 0.312 at alpha 0.71 while pressed, the row's image at the left.
class LinkCell : public ui::TableCell {
public:
    LinkCell() : ui::TableCell(ui::TableCell::Style::Default) {}
    // The image is kept as well as given to the base cell, because paintEvent draws it itself at x
    // = 15, centred vertically.
    void setRowImage(const QPixmap& image) {
        setImage(image);  // lays the text out beside it
        rowImage_ = image;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), Qt::black);
        if (highlighted()) p.fillRect(rect(), QColor::fromRgbF(0.312f, 0.312f, 0.312f, 0.71f));
        if (!rowImage_.isNull()) {
            const QSizeF size = rowImage_.deviceIndependentSize();
            p.drawPixmap(QPointF(15, (height() - size.height()) / 2), rowImage_);
        }
        // A faint half-point line along the bottom, from x = 15 to the right edge, separates the
        // rows.
        p.setPen(QPen(QColor(255, 255, 255, 40), 0.5));
        p.drawLine(QPointF(15, height() - 0.25), QPointF(width(), height() - 0.25));
    }

private:
    QPixmap rowImage_;
};

}  // namespace

Info::Info(Environment environment)
    : env_(std::move(environment)), loop_(env_.loop ? *env_.loop : RunLoop::main()) {
    // When no URL callbacks are given, the platform's canOpenURL and openURL are used, so
    // openIfPossible calls both without checking for them.
    if (!env_.canOpenURL) env_.canOpenURL = [](const std::string& url) { return canOpenURL(url); };
    if (!env_.openURL)
        env_.openURL = [](const std::string& url, OpenFinished finished) {
            return openURL(url, std::move(finished));
        };
    // The gate starts open on this object's loop; late open-failure reports reach the loop only
    // through it.
    gate_->loop = &loop_;
}

Info::~Info() {
    {
        // Closing the gate under its mutex comes first: a completion racing with destruction
        // either posts before this point or sees a null loop and drops its report.
        std::lock_guard lock(gate_->mutex);
        gate_->loop = nullptr;
    }
    if (failure_) delete failure_.data();
    // The table loses its data source before the panel, and the table with it, is deleted, so it
    // cannot call back into this object while it goes.
    if (table_) table_->setDataSource(nullptr);
    delete view_.data();
}

std::string Info::videoAddress(int index) const {
    // An index outside the videos gives an empty address. Otherwise the result is host + "/embed/"
    // + id + query: for id abc on host H it is H/embed/abc?rel=0&vq=hd720.
    if (index < 0 || index >= kVideos) return {};
    return env_.links.videoHost + "/embed/" + env_.links.videos[static_cast<std::size_t>(index)] +
           "?rel=0&vq=hd720";
}

std::string Info::youTubeDocument(const std::string& address, const QSizeF& frame) {
    // The address comes from links.json, checked there (https, an id of letters, digits, "-", "_").
    // The frame stays hidden until the video's host has answered a first request: without a
    // connection the player shows our own line in its place, never the web engine's error page.
    const std::string offline = loc("VideoOffline").toHtmlEscaped().toStdString();
    return QString::asprintf(
               "<html><head><style type=\"text/css\">body {background-color: transparent;color: white;}"
               "#offline {display: none; position: absolute; left: 0; top: 0; width: %fpx; height: %fpx;"
               " align-items: center; justify-content: center; text-align: center;"
               " font: 20px 'Gillius ADF', sans-serif;}"
               "</style></head><body style=\"margin:0\"><iframe width=\"%f\" height=\"%f\" src=\"%s\" "
               "frameborder='0' allowfullscreen style=\"visibility: hidden\"></iframe>"
               "<div id=\"offline\">%s</div><script>(() => {"
               "const frame = document.querySelector('iframe');"
               "fetch(frame.src, {mode: 'no-cors', method: 'HEAD', cache: 'no-store'}).then("
               "() => { frame.style.visibility = 'visible'; },"
               "() => { frame.style.display = 'none';"
               " document.getElementById('offline').style.display = 'flex'; });"
               "})();</script></body></html>",
               frame.width(), frame.height(), frame.width(), frame.height(), address.c_str(), offline.c_str())
        .toStdString();
}

ui::WindowOverlay* Info::videoOverlay(int index) const {
    // Null for an index outside the videos, or when no overlay is stored for it.
    return index >= 0 && index < kVideos ? videos_[static_cast<std::size_t>(index)].data() : nullptr;
}

void Info::embedYouTube(int index, const QRect& frame, QWidget* view) {
    // The placeholder is the overlay's parent; videoSwipe relies on this when it reads the
    // overlay's parent back as the place.
    auto* place = new VideoPlace(view, QString::fromUtf8(kTitles[index]));
    place->setGeometry(frame);
    auto* overlay = new ui::WindowOverlay(place);
    videos_[static_cast<std::size_t>(index)] = overlay;
    // The player, kept with its widget: the widget owns it and the overlay owns the widget.
    auto player = std::make_shared<std::pair<QPointer<QWidget>, VideoPlayer*>>();
    const QString document = QString::fromStdString(youTubeDocument(videoAddress(index), frame.size()));
    overlay->shownChanged = [this, overlay, player, document](bool shown) {
        // Only a showing with no live player makes one. Hiding does nothing, and a later showing
        // makes a new player only if the widget has been destroyed meanwhile.
        if (!shown || player->first) return;
        VideoModule* module = VideoModule::open();
        VideoPlayer* made = module ? module->makePlayer() : nullptr;
        // Without the video module or a player, the placeholder stays and the next showing tries
        // again.
        if (!made) return;
        *player = {made->widget(), made};
        // The zoom follows the overlay's scale from the start, and scaleChanged keeps it in step
        // later.
        made->setZoomFactor(overlay->scale());
        made->setPageSwipe([this, overlay](const PageSwipe& swipe) { videoSwipe(*overlay, swipe); });
        overlay->setContent(made->widget());
        made->setHtml(document);
    };
    overlay->scaleChanged = [player](double scale) {
        if (player->first) player->second->setZoomFactor(scale);
    };
}

void Info::videoSwipe(const ui::WindowOverlay& overlay, const PageSwipe& swipe) {
    // Wheel turns go straight to the scroll and leave the drag tracking untouched.
    if (swipe.phase == PageSwipe::Phase::Wheel) {
        scrollView_->wheel(swipe.angleDelta);
        return;
    }
    // One video's swipe at a time: another video comes into view with the pages it turns, and a
    // second pointer swiping over it must neither move the pages from its own start nor end the drag.
    const bool ends = swipe.phase == PageSwipe::Phase::Ended || swipe.phase == PageSwipe::Phase::Cancelled;
    if (swipe.phase == PageSwipe::Phase::Began) {
        if (swiping_) return;
        swiping_ = &overlay;
    } else if (swiping_ != &overlay) {
        return;
    } else if (ends) {
        swiping_ = nullptr;
    }
    QWidget* host = overlay.host();
    auto* place = qobject_cast<QWidget*>(overlay.parent());
    using Phase = ui::PagedScroll::DragPhase;
    // With no host, no placeholder or no usable scale, nothing is mapped. An ending swipe still
    // cancels the drag at its start point, so the scroll is not left in the middle of a drag.
    if (!host || !place || overlay.scale() <= 0) {
        if (ends) scrollView_->drag(Phase::Cancelled, swipeFrom_, swipe.time);
        return;
    }
    // The swipe's position is in window coordinates; it is brought into the overlay's host.
    const QPointF inHost = host->mapFrom(host->window(), swipe.position);
    if (swipe.phase == PageSwipe::Phase::Began) {
        // Mapped through the place once, where the drag starts: the place moves with the page it turns,
        // and the overlay follows it a turn of the event loop later. The drag goes on by the pointer's
        // own travel, in points.
        swipeFromHost_ = inHost;
        swipeFrom_ =
            place->mapTo(scrollView_, (inHost - QPointF(overlay.anchorRect().topLeft())) / overlay.scale());
        scrollView_->drag(Phase::Began, swipeFrom_, swipe.time);
        return;
    }
    // Later phases add the pointer's travel since Began, rescaled: 60 px of travel at scale 2
    // moves the drag 30 points from its start.
    const QPointF at = swipeFrom_ + (inHost - swipeFromHost_) / overlay.scale();
    scrollView_->drag(swipe.phase == PageSwipe::Phase::Moved   ? Phase::Moved
                      : swipe.phase == PageSwipe::Phase::Ended ? Phase::Ended
                                                               : Phase::Cancelled,
                      at, swipe.time);
}

QWidget* Info::view() {
    // Built on first request. Later calls return the same panel, and it is rebuilt only if it has
    // been deleted.
    if (!view_) viewDidLoad();
    return view_;
}

void Info::viewDidLoad() {
    // The panel's frame is the menu bar's to set (700 x 540); the pages are laid out for it.
    view_ = new Panel();
    view_->resize(700, 540);
    view_->setAttribute(Qt::WA_AcceptTouchEvents, false);

    scrollView_ = new ui::PagedScroll(view_, loop_);
    scrollView_->setGeometry(0, 0, 700, 495);
    scrollView_->didScroll = [this] { scrollViewDidScroll(); };
    scrollView_->willBeginDragging = [this] { scrollViewWillBeginDragging(); };
    scrollView_->didEndDecelerating = [this] { scrollViewDidEndDecelerating(); };
    pageControl_ = new ui::PageControl(view_);
    pageControl_->setGeometry(310, 495, 80, 40);
    pageControl_->valueChanged = [this] { changePage(); };

    pageControlBeingUsed_ = false;
    slides_count_ = 0;
    // slides_count_ 0 and one tutorial page per video give 0 + 4 + 1 = 5 pages: the credits first,
    // then the videos.
    tutorialpages_count_ = kVideos;
    const int W = scrollView_->width();
    QWidget* pages = scrollView_->content();

    for (int i = 0; i < kVideos; ++i) {
        // Video i sits on page i + 1: with the 700-point scroll width, video 0 starts at x = 700.
        const int x = (i + slides_count_ + 1) * W;
        auto* title = makeScreenLabel(pages, QRect(x, 0, W, 80), QString::fromUtf8(kTitles[i]), 26, false);
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The 620 x 349 frame leaves 40 points on either side of the 700-point page and sits just
        // under the 80-point title.
        embedYouTube(i, QRect(x + 40, 90, 620, 349), pages);
    }

    auto* credits = new Credits(pages, loc("Concept & Development"),
                                QString::fromStdString(env_.links.credit), [this] { versionTapGesture(); });
    credits->setGeometry(0, 10, W, 100);

    makeScreenLabel(pages, QRect(0, 390, W, 50), loc("Want to support Lunavel?"), 20, false);
    auto* rate =
        new TextButton(loc("Please rate it on the App Store!"), ui::screenFont("GillSans-Light", 20), pages);
    rate->setGeometry(150, 430, W - 300, 50);
    QObject::connect(rate, &QAbstractButton::clicked, this, [this] { supportButton(); });
    rate_ = rate;

    table_ = new ui::TableView(ui::TableView::Style::Plain, pages);
    table_->setGeometry(150, 110, W - 300, 260);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setStyleSheet("QScrollArea, QWidget { background: black; }");
    // Rows come from kRowTable through cellFor, and taps go to didSelect.
    table_->setDataSource(this);
    table_->reload();

    pageControl_->setNumberOfPages(slides_count_ + tutorialpages_count_ + 1);
    pageControl_->setCurrentPage(0);
    // The content width is fixed at five pages, which equals the page count set above while
    // slides_count_ is 0 and there are four videos.
    scrollView_->setContentSize(QSize(W * 5, scrollView_->height()));
}

// ---- link table ------------------------------------------------------------------------------------

ui::TableCell* Info::cellFor(ui::IndexPath path) {
    auto* cell = new LinkCell();
    // The row is clamped into the table, so an out-of-range row repeats the nearest entry instead
    // of reading past the end.
    const Row& row = kRowTable[std::clamp(path.row, 0, kRows - 1)];
    cell->setText(loc(row.text));
    cell->textLabel()->setFont(ui::screenFont("GillSans-Light", 17));
    cell->textLabel()->setStyleSheet("color: white; background: transparent;");
    if (row.image) cell->setRowImage(ui::image(row.image));
    auto* disclosure = new QLabel();
    disclosure->setPixmap(ui::image("disclosure"));
    disclosure->setStyleSheet("background: transparent;");
    disclosure->setFixedSize(12, 18);
    cell->setAccessoryWidget(disclosure);
    return cell;
}

void Info::didSelect(ui::IndexPath path) {
    table_->deselect(path, true);
    didSelectRow(path.row);
}

void Info::didSelectRow(int row) {
    switch (row) {
        case 0: {
            // The panel goes first; the tutorial then covers the play screen.
            done();
            if (env_.presentTutorial) env_.presentTutorial();
            break;
        }
        case 1:
            // Moves to the first video page (slides_count_ + 1), setting the dot and animating the
            // scroll.
            pageControl_->setCurrentPage(slides_count_ + 1);
            scrollView_->setContentOffset(scrollView_->width() * (slides_count_ + 1), true);
            break;
        case 2:
            ForumButtonPressed();
            break;
        case 3:
            MailButtonPressed();
            break;
        case 4:
            facebookButtonPressed();
            break;
        case 5:
            twitterButtonPressed();
            break;
        // Rows beyond the table do nothing.
        default:
            break;
    }
}

// ---- paging ----------------------------------------------------------------------------------------------

void Info::scrollViewDidScroll() {
    // While a page-control jump is animating, its intermediate offsets must not move the dot;
    // changePage sets the flag.
    if (pageControlBeingUsed_) return;
    // The dot follows the page that pageForOffset derives from the offset and the page width.
    pageControl_->setCurrentPage(
        ui::PagedScroll::pageForOffset(scrollView_->contentOffset(), scrollView_->width()));
}

void Info::changePage() {
    scrollView_->setContentOffset(scrollView_->width() * pageControl_->currentPage(), true);
    pageControlBeingUsed_ = true;
}

// ---- link actions --------------------------------------------------------------------------------------

bool Info::openIfPossible(const std::string& url) {
    // Returns false without trying when the address is empty or nothing can open it. True means an
    // open was attempted, even if it fails later, so the Twitter fallback runs only when the app
    // link cannot be opened at all.
    if (url.empty() || !env_.canOpenURL(url)) return false;
    // The completion holds the gate and a weak pointer to alive_. A failure is posted only while
    // the gate is open, and it is shown only if alive_ still exists when the posted task runs.
    auto finished = [url, gate = gate_, alive = std::weak_ptr<const char>(alive_), this](bool opened) {
        if (opened) return;
        std::lock_guard lock(gate->mutex);
        if (!gate->loop) return;
        gate->loop->post([url, alive, this] {
            if (alive.lock()) showOpenFailed(url);
        });
    };
    // A false return from openURL counts as an immediate failure and is shown at once.
    if (!env_.openURL(url, finished)) showOpenFailed(url);
    return true;
}

void Info::showOpenFailed(const std::string& url) {
    logWarning("info", "the desktop could not open " + url);
    QWidget* panel = view_;
    // The alert sits over the panel's parent when it has one, otherwise over the panel itself;
    // with no panel there is nothing to show it on.
    QWidget* over = panel && panel->parentWidget() ? panel->parentWidget() : panel;
    if (!over) return;
    // At most one alert at a time: any previous one is deleted first.
    if (failure_) delete failure_.data();
    // A mail link needs a mail program; any other a browser (or the program of its scheme).
    const QString message = QString::fromStdString(
        localized(urlScheme(url) == "mailto" ? "This device is not able to send mail" : "LinkOpenFailed"));
    auto* alert = new ui::Alert(over, QString(), message);
    // A single Close button, which is also the cancel button.
    alert->setCancelButtonIndex(alert->addButton(QStringLiteral("Close")));
    failure_ = alert;
    alert->present(true);
}

void Info::ForumButtonPressed() {
    openIfPossible(env_.links.forum);
}

void Info::facebookButtonPressed() {
    openIfPossible(env_.links.facebook);
}

void Info::twitterButtonPressed() {
    // The app link is tried first; the profile page only when the app link cannot be opened.
    if (!openIfPossible(env_.links.twitterAppLink())) openIfPossible(env_.links.twitterProfile);
}

void Info::MailButtonPressed() {
    openIfPossible(env_.links.feedbackMail());
}

void Info::supportButton() {
    // Without a rating callback the button does nothing.
    if (!env_.rateApp) return;
    env_.rateApp([this, alive = std::weak_ptr<const char>(alive_)](bool opened) {
        // A failed rating shows the same alert. The store review address chooses the wording by
        // its scheme, and it is checked for alive_ first.
        if (!opened && alive.lock()) showOpenFailed(env_.links.storeReview);
    });
}

void Info::versionTapGesture() {
    auto* hud = new ui::Hud(view_, loop_);
    hud->setMode(ui::Hud::Mode::CustomView);
    hud->setImage(ui::image("hud-check"));
    hud->setLabelText("Articulation activated");
    hud->setLabelFont(ui::screenFont("Gill Sans", 18));
    hud->setMinSize(QSize(135, 135));
    // Removes itself from the panel once hidden, three seconds after showing.
    hud->setRemoveFromParentOnHide(true);
    hud->showAnimated(true);
    hud->hideAnimated(true, RunLoop::Seconds(3.0));
    // The articulation is then switched on through the controller's size detection, when a
    // controller was given.
    if (env_.controller) env_.controller->setSizeDetectionOn(true);
}

void Info::done() {
    // Clears the settings view's displayed menu, then hides the panel and detaches it from its
    // parent. The panel itself is kept, so the next view() call reuses it.
    if (SettingsView_) SettingsView_->setMenuDisplayed(nullptr);
    if (view_) {
        view_->hide();
        view_->setParent(nullptr);
    }
}

}  // namespace lv::play
