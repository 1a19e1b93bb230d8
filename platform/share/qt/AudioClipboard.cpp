/*
 * Reads the whole WAV file, checks its size and its RIFF/WAVE header, and only then replaces the
 * clipboard with the audio/wav bytes and the file's URL; every refusal returns before the
 * clipboard is touched.
 */
#include "platform/share/qt/AudioClipboard.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

namespace lv {

AudioClipboardStatus copyWavToClipboard(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return AudioClipboardStatus::fileMissing;
    if (file.size() > kAudioClipboardMaxBytes) return AudioClipboardStatus::tooLarge;
    const QByteArray data = file.readAll();
    // A short read counts as an unreadable file.
    if (data.size() != file.size()) return AudioClipboardStatus::fileMissing;
    // Bytes 0–3 must be "RIFF" and bytes 8–11 "WAVE"; the length field in bytes 4–7 is not
    // checked.
    if (data.size() < 12 || !data.startsWith("RIFF") || data.mid(8, 4) != "WAVE")
        return AudioClipboardStatus::notWav;

    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("audio/wav"), data);
    mime->setUrls({QUrl::fromLocalFile(file.fileName())});
    QGuiApplication::clipboard()->setMimeData(mime);  // the clipboard owns it
    return AudioClipboardStatus::copied;
}

}  // namespace lv
