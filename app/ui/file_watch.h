#pragma once

// The open project's file as it was last read or written, and a watch on it,
// so that another program replacing or rewriting the file is noticed as it
// happens (the system's change notice) and again just before a save.

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::ui {

class OpenFileWatch : public QObject {
    Q_OBJECT
  public:
    explicit OpenFileWatch(QObject* parent = nullptr);

    // Watches the file, taking `content` as what was read from or written to
    // it last (absent: what it holds now); no path stops watching. Another
    // program may have replaced the file since that read or write and before
    // the watch began: such a change is announced too.
    void watch(const std::optional<std::string>& path,
               std::optional<std::string_view> content = std::nullopt);
    // The file holds something other than what was read or written last. A
    // file that is gone has not changed: writing it loses nobody's work.
    bool changed_on_disk() const;
    // Takes the file's present content as known (the user keeps their own
    // version over it), so that Save no longer asks.
    void accept_disk_state();

  signals:
    // Another program changed the file; once for each new content.
    void changed_elsewhere();

  private:
    struct Stamp {
        qint64 size = -1;
        QByteArray hash;  // SHA-256 of the content
    };
    std::optional<Stamp> stamp_now() const;
    void on_notice();

    QFileSystemWatcher _watcher;
    QString _path;
    std::optional<Stamp> _known;
    std::optional<QByteArray> _announced;  // the content changed_elsewhere was last emitted for
};

}  // namespace orvane::ui
