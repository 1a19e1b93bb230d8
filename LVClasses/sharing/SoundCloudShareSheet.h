#pragma once
// The sheet that uploads a recording to SoundCloud: the track's title, an Upload button, then the
// sign-in in the browser (when no sign-in is kept), the upload's progress and its result. It covers
// the root view, is closed with its Cancel or Close button and deletes itself once closed.
//
// Threads: main thread only. The sign-in and the upload run on the sheet's own worker thread, which
// hands progress and the result to the main thread through the run loop; closing the sheet cancels it.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/runloop/RunLoop.h"
#include "platform/share/SoundCloud.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace lv {

class SoundCloudShareSheet : public QWidget {
public:
    // Runs once on the main thread: with the upload's result, or with SoundCloudError::cancelled when
    // the sheet is closed before an upload has finished.
    using Completion = std::function<void(const SoundCloudResult& result, const SoundCloudTrack& track)>;

    // How long the sign-in in the browser may take.
    static constexpr std::chrono::minutes kSignInTimeout{5};

    SoundCloudShareSheet(QWidget* root, std::string filePath, SoundCloudSettings settings,
                         RunLoop& loop = RunLoop::main());
    ~SoundCloudShareSheet() override;

    void setTitle(const std::string& title);
    std::string title() const;
    void setPrivate(bool isPrivate) { private_ = isPrivate; }
    bool isPrivate() const { return private_; }
    const std::string& filePath() const { return filePath_; }
    // A sign-in kept from an earlier upload; the sheet signs in again when it is refused.
    void setToken(std::optional<SoundCloudToken> token) { token_ = std::move(token); }
    // The sign-in after an upload (to keep for the next one).
    const std::optional<SoundCloudToken>& token() const { return token_; }
    void setCompletion(Completion completion) { completion_ = std::move(completion); }

    void present(bool animated);
    bool isPresented() const { return isVisible(); }
    // Starts the sign-in (if needed) and the upload. Once.
    void upload();
    // Cancel before or during the upload; Close after the result.
    void close();
    bool isUploading() const { return uploading_; }
    bool isFinished() const { return finished_; }

    QPushButton* uploadButton() const { return upload_; }
    QPushButton* closeButton() const { return close_; }
    QProgressBar* progressBar() const { return progress_; }
    QLabel* statusLabel() const { return status_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Alive {};
    void onMain(std::function<void()> task);
    void finish(const SoundCloudResult& result, const SoundCloudTrack& track);
    void relayout();

    std::string filePath_;
    SoundCloudSettings settings_;
    RunLoop& loop_;
    bool private_ = false;
    std::optional<SoundCloudToken> token_;
    Completion completion_;
    bool uploading_ = false;
    bool finished_ = false;
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();
    std::atomic<bool> cancel_{false};
    std::thread worker_;

    QWidget* panel_;
    QLabel* heading_;
    QLineEdit* titleEdit_;
    QProgressBar* progress_;
    QLabel* status_;
    QPushButton* upload_;
    QPushButton* close_;
};

}  // namespace lv
