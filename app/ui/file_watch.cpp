#include "ui/file_watch.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace orvane::ui {

OpenFileWatch::OpenFileWatch(QObject* parent) : QObject(parent) {
    connect(&_watcher, &QFileSystemWatcher::fileChanged, this, &OpenFileWatch::on_notice);
    // A save that renames a new file over the old one ends the watch on the
    // old file: its folder tells when the name holds a new file.
    connect(&_watcher, &QFileSystemWatcher::directoryChanged, this, &OpenFileWatch::on_notice);
}

void OpenFileWatch::watch(const std::optional<std::string>& path,
                          std::optional<std::string_view> content) {
    if (!_watcher.files().isEmpty())
        _watcher.removePaths(_watcher.files());
    if (!_watcher.directories().isEmpty())
        _watcher.removePaths(_watcher.directories());
    _known.reset();
    _announced.reset();
    _path.clear();
    if (!path)
        return;
    _path = QFileInfo(QString::fromStdString(*path)).absoluteFilePath();
    if (content) {
        // Not the file read again: it may hold another program's version by now.
        _known = Stamp{static_cast<qint64>(content->size()),
                       QCryptographicHash::hash(QByteArrayView(content->data(), content->size()),
                                                QCryptographicHash::Sha256)};
    } else {
        _known = stamp_now();
    }
    if (QFileInfo(_path).isFile())
        _watcher.addPath(_path);
    _watcher.addPath(QFileInfo(_path).absolutePath());
    // The system tells only of changes after the watch began; one made before
    // is found by looking once, after the caller is done.
    QMetaObject::invokeMethod(this, &OpenFileWatch::on_notice, Qt::QueuedConnection);
}

std::optional<OpenFileWatch::Stamp> OpenFileWatch::stamp_now() const {
    QFile file(_path);
    if (!QFileInfo(_path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return std::nullopt;
    return Stamp{file.size(), hash.result()};
}

bool OpenFileWatch::changed_on_disk() const {
    if (_path.isEmpty())
        return false;
    const std::optional<Stamp> now = stamp_now();
    if (!now)
        return false;
    return !_known || now->size != _known->size || now->hash != _known->hash;
}

void OpenFileWatch::accept_disk_state() {
    if (!_path.isEmpty())
        _known = stamp_now();
}

void OpenFileWatch::on_notice() {
    if (_path.isEmpty())
        return;
    if (!_watcher.files().contains(_path) && QFileInfo(_path).isFile())
        _watcher.addPath(_path);
    if (!changed_on_disk())
        return;
    const std::optional<Stamp> now = stamp_now();
    if (!now || (_announced && *_announced == now->hash))
        return;
    _announced = now->hash;
    emit changed_elsewhere();
}

}  // namespace orvane::ui
