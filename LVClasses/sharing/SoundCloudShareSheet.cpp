/*
 * Builds the upload sheet's widgets and runs its single upload on a worker thread. upload() locks
 * the form and starts the worker. The worker signs in through the browser when no token is kept,
 * then uploads with progress. If a kept token is refused, it renews the token once or signs in
 * again. The worker changes widgets only through onMain, which drops a task once the sheet is
 * destroyed. finish() runs on the main thread: it joins the worker, shows the result and hands it
 * to the completion once. close() during an upload only raises the cancel flag and defers the
 * sheet's deletion until finish has run.
 */
#include "LVClasses/sharing/SoundCloudShareSheet.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>

#include "platform/localisation/Localisation.h"
#include "platform/ui/Look.h"

namespace lv {

namespace {

QString loc(const char* key) {
    return QString::fromStdString(localized(key));
}

constexpr int kPanelWidth = 360;
constexpr int kPanelHeight = 230;
const QColor kPanelColour(245, 245, 245);

}  // namespace

SoundCloudShareSheet::SoundCloudShareSheet(QWidget* root, std::string filePath, SoundCloudSettings settings,
                                           RunLoop& loop)
    : QWidget(root), filePath_(std::move(filePath)), settings_(std::move(settings)), loop_(loop) {
    // Hidden until present(); the geometry is set now so that relayout has a size to centre the
    // panel in.
    hide();
    setObjectName(QStringLiteral("SoundCloudShareSheet"));
    panel_ = new QWidget(this);
    heading_ = new QLabel(QStringLiteral("SoundCloud"), panel_);
    heading_->setAlignment(Qt::AlignCenter);
    QFont bold = ui::screenFont("Gill Sans", 18);
    bold.setBold(true);
    heading_->setFont(bold);
    titleEdit_ = new QLineEdit(panel_);
    titleEdit_->setFont(ui::screenFont("Gill Sans", 16));
    progress_ = new QProgressBar(panel_);
    // The bar counts in permille, so the worker's values go straight in: 512 of 1024 bytes sent
    // gives 500, half the bar.
    progress_->setRange(0, 1000);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    progress_->hide();
    status_ = new QLabel(panel_);
    status_->setAlignment(Qt::AlignCenter);
    status_->setWordWrap(true);
    status_->setFont(ui::screenFont("Gill Sans", 14));
    // Together with setOpenExternalLinks, this lets the permalink that finish() writes into the
    // label be clicked open in the browser.
    status_->setTextInteractionFlags(Qt::TextBrowserInteraction);
    status_->setOpenExternalLinks(true);
    upload_ = new QPushButton(loc("Upload"), panel_);
    close_ = new QPushButton(loc("Cancel"), panel_);
    for (QPushButton* b : {upload_, close_}) {
        b->setFont(ui::screenFont("Gill Sans", 17));
        b->setCursor(Qt::PointingHandCursor);
    }
    // The sheet is the context object, so these connections end when it is destroyed.
    QObject::connect(upload_, &QPushButton::clicked, this, [this] { upload(); });
    QObject::connect(close_, &QPushButton::clicked, this, [this] { close(); });
    if (root) setGeometry(root->rect());
    relayout();
}

SoundCloudShareSheet::~SoundCloudShareSheet() {
    // cancel_ is the flag handed to the sign-in wait and to the upload; it is set before the join
    // so the worker can end early rather than run its course.
    cancel_.store(true);
    if (worker_.joinable()) worker_.join();
}

void SoundCloudShareSheet::setTitle(const std::string& title) {
    titleEdit_->setText(QString::fromStdString(title));
}

std::string SoundCloudShareSheet::title() const {
    return titleEdit_->text().toStdString();
}

void SoundCloudShareSheet::present(bool /*animated*/) {
    // The root may have been resized since construction; the new geometry triggers resizeEvent and
    // so relayout, and raise() puts the sheet above its siblings.
    if (parentWidget()) setGeometry(parentWidget()->rect());
    show();
    raise();
}

void SoundCloudShareSheet::onMain(std::function<void()> task) {
    // alive_ dies with the sheet, so a task the worker posted that reaches the loop afterwards
    // finds lock() empty and is skipped instead of touching destroyed widgets.
    loop_.post([alive = std::weak_ptr<Alive>(alive_), task = std::move(task)] {
        if (alive.lock()) task();
    });
}

void SoundCloudShareSheet::upload() {
    // A second click while uploading, or after the result, is ignored, so worker_ is only ever
    // assigned once.
    if (uploading_ || finished_) return;
    uploading_ = true;
    upload_->setEnabled(false);
    titleEdit_->setEnabled(false);
    progress_->show();
    status_->setText(token_ ? loc("Uploading") : loc("SoundCloudSignIn"));

    SoundCloudUploadRequest request;
    request.filePath = filePath_;
    request.title = title();
    request.isPrivate = private_;
    request.fileName = "lunavel.m4a";
    // The worker works on copies of the request, the token and the settings, and reaches the sheet
    // only through onMain and cancel_.
    worker_ = std::thread([this, request, token = token_, settings = settings_] {
        SoundCloudClient client(settings);
        SoundCloudTrack track;
        // current is what is uploaded with; exchangeCode and refresh write into it, and it becomes
        // the kept token at the end.
        SoundCloudToken current = token.value_or(SoundCloudToken{});
        auto signIn = [&]() -> SoundCloudResult {
            if (!settings.usable())
                return {SoundCloudError::notConfigured, 0, localized("SoundCloudNotConfigured")};
            const SoundCloudAuthorization auth = SoundCloudAuthorization::begin();
            // The receiver listens before the browser is opened, so the redirect cannot arrive
            // before anything waits for it.
            SoundCloudRedirectReceiver receiver(settings.redirectUri);
            if (!receiver.listening())
                return {SoundCloudError::network, 0,
                        "The sign-in cannot be received on " + settings.redirectUri};
            const std::string url = auth.url(settings);
            onMain([this, url] {
                status_->setText(loc("SoundCloudSignIn"));
                QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
            });
            std::string code;
            // The wait is given auth.state to match the redirect against, the five-minute limit
            // and the cancel flag; a non-ok result ends the sign-in.
            SoundCloudResult r = receiver.waitForCode(auth.state, kSignInTimeout, code, &cancel_);
            if (!r.ok()) return r;
            onMain([this] { status_->setText(loc("Uploading")); });
            return client.exchangeCode(code, auth.codeVerifier, current);
        };
        SoundCloudResult result;
        // With a kept token the upload is tried on it directly; a refusal is handled below.
        if (!token) result = signIn();
        auto progress = [this, last = -1](std::int64_t sent, std::int64_t total) mutable {
            // 64-bit arithmetic, e.g. 3,000,000 of 8,000,000 bytes gives 375; a total of 0 gives
            // 0. Only changed values are posted, so the main thread gets at most about a thousand
            // updates.
            const int permille = total > 0 ? static_cast<int>(sent * 1000 / total) : 0;
            if (permille == last) return;
            last = permille;
            onMain([this, permille] { progress_->setValue(permille); });
        };
        if (result.ok()) result = client.upload(current, request, track, progress, &cancel_);
        // Only a refused kept token is retried, and only once; a sign-in made just now that is
        // refused is reported as it is.
        if (result.error == SoundCloudError::unauthorized && token) {
            // A kept sign-in that expired: renew it once, or else sign in again.
            SoundCloudToken renewed;
            if (!current.refreshToken.empty() && client.refresh(current.refreshToken, renewed).ok()) {
                current = renewed;
                // The result is cleared so the upload below runs on the renewed token.
                result = {};
            } else {
                result = signIn();
            }
            if (result.ok()) result = client.upload(current, request, track, progress, &cancel_);
        }
        std::optional<SoundCloudToken> kept;
        // A sign-in survives any failure other than a refusal, e.g. a network error, so the next
        // sheet need not sign in again.
        if (result.error != SoundCloudError::unauthorized && !current.accessToken.empty()) kept = current;
        onMain([this, result, track, kept] {
            // token_ is set before finish so that a completion reading token() sees the new
            // sign-in.
            token_ = kept;
            finish(result, track);
        });
    });
}

void SoundCloudShareSheet::finish(const SoundCloudResult& result, const SoundCloudTrack& track) {
    uploading_ = false;
    finished_ = true;
    // This task is the worker's last post, so the join waits at most for the thread to return.
    if (worker_.joinable()) worker_.join();
    upload_->hide();
    close_->setText(loc("Close"));
    if (result.ok()) {
        // The last progress post may stop below 1000, so the bar is filled here.
        progress_->setValue(progress_->maximum());
        QString text = loc("UploadFinished");
        if (!track.permalinkUrl.empty()) {
            // Escaped because the label shows rich text; the same holds for the error message
            // below.
            const QString link = QString::fromStdString(track.permalinkUrl).toHtmlEscaped();
            text += QStringLiteral("<br><a href=\"%1\">%1</a>").arg(link);
        }
        status_->setText(text);
    } else if (result.error == SoundCloudError::cancelled) {
        status_->setText(loc("Canceled!"));
    } else {
        status_->setText(loc("FailUpload") + QStringLiteral("<br>") +
                         QString::fromStdString(result.message).toHtmlEscaped());
    }
    relayout();
    if (auto done = std::move(completion_)) {
        // A moved-from std::function is not guaranteed empty; clearing it makes the completion run
        // once even if done calls back into the sheet.
        completion_ = nullptr;
        done(result, track);
    }
}

void SoundCloudShareSheet::close() {
    if (uploading_) {
        // The worker ends with "cancelled" and reports through finish; the sheet closes then.
        cancel_.store(true);
        close_->setEnabled(false);
        // The owner's completion runs first, then the sheet deletes itself; the QPointer skips
        // that if the sheet is already gone. The disabled button prevents wrapping twice.
        completion_ = [done = std::move(completion_), self = QPointer<SoundCloudShareSheet>(this)](
                          const SoundCloudResult& r, const SoundCloudTrack& t) {
            if (done) done(r, t);
            if (self) self->deleteLater();
        };
        return;
    }
    // Closed before an upload: the owner hears "cancelled". After finish, finished_ is set and the
    // completion has already run, so nothing is reported twice.
    if (!finished_) {
        finished_ = true;
        if (auto done = std::move(completion_)) {
            completion_ = nullptr;
            done({SoundCloudError::cancelled, 0, localized("Canceled!")}, {});
        }
    }
    hide();
    // deleteLater because close() runs inside the Close button's clicked signal.
    deleteLater();
}

void SoundCloudShareSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Dims the whole root (alpha 110 of 255); panel_ has no background of its own, so the rounded
    // rectangle drawn at its geometry is what shows behind its children.
    p.fillRect(rect(), QColor(0, 0, 0, 110));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The panel itself is opaque: nothing of the play screen may show through its middle.
    p.setBrush(kPanelColour);
    p.drawRoundedRect(panel_->geometry(), 12, 12);
}

void SoundCloudShareSheet::resizeEvent(QResizeEvent*) {
    relayout();
}

void SoundCloudShareSheet::relayout() {
    // Centres the 360×230 panel, e.g. at (220, 185) in an 800×600 root; children sit 16 px in, 328
    // px wide.
    panel_->setGeometry((width() - kPanelWidth) / 2, (height() - kPanelHeight) / 2, kPanelWidth,
                        kPanelHeight);
    const int w = kPanelWidth - 32;
    heading_->setGeometry(16, 12, w, 28);
    titleEdit_->setGeometry(16, 50, w, 32);
    progress_->setGeometry(16, 94, w, 10);
    status_->setGeometry(16, 110, w, 60);
    // Before the sheet is shown isVisible() is false, so !finished_ keeps the two 160-px buttons;
    // once finish hides Upload, Close spans all 328 px.
    if (upload_->isVisible() || !finished_) {
        upload_->setGeometry(16, 180, w / 2 - 4, 36);
        close_->setGeometry(16 + w / 2 + 4, 180, w / 2 - 4, 36);
    } else {
        close_->setGeometry(16, 180, w, 36);
    }
}

}  // namespace lv
