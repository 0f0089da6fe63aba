/*
 * Sends synthetic mouse and key events to a live MainWindow and ends the process with code 1 when
 * a checked step goes wrong. The free functions act at once and mostly finish with settle(), so
 * the next step finds the window up to date. Modal dialogs need another path, because the call
 * that opens one does not return until it closes: Answers holds replies in a queue, and its timer
 * hands them out from inside the dialog's own event loop. A reply must therefore be queued before
 * the action that opens its dialog.
 */
#pragma once

// Drives the workbench as a user does, for the picture tours: clicks and typing
// on the real widgets, modal dialogs answered in order, and pictures saved.

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <optional>

#include "ui/app_identity.h"
#include "ui/component_library.h"
#include "ui/graphics_items.h"
#include "ui/main_window.h"
#include "ui/properties_tab.h"
#include "ui/scene.h"

namespace orvane::ui::tour {

// Repeats the pass because handling one event can post others, such as a layout request followed
// by a repaint.
inline void settle() {
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
}

// Being noreturn, it can end a function that must return a value, as in item_named. std::exit does
// not unwind the stack, so the caller's window and timer are not destroyed.
[[noreturn]] inline void fail(const QString& why) {
    std::fprintf(stderr, "tour failed: %s\n", why.toLocal8Bit().constData());
    std::exit(1);
}

// Answers the next modal dialogs in order: a button for a message box, a path
// for a file dialog (typed into its name field and accepted).
class Answers {
  public:
    // Needs a running QApplication, since the timer fires from its event loop. From here on, a
    // modal dialog that finds the queue empty fails the tour.
    Answers() {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }
    void button(QMessageBox::StandardButton b) {
        queue_.push_back([b](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box)
                fail("expected a message box, got " + modal->windowTitle());
            std::printf("  box \"%s\": %s\n", qPrintable(box->windowTitle()),
                        qPrintable(box->text().replace('\n', ' ')));
            // The box must have been built with this button, as button() returns null for one it
            // lacks.
            box->button(b)->click();
        });
    }
    // The next dialog of our own is pictured, then closed.
    void picture(const QString& path) {
        queue_.push_back([path](QWidget* modal) {
            auto* dialog = qobject_cast<QDialog*>(modal);
            if (!dialog)
                fail("expected a dialog, got " + modal->windowTitle());
            // The dialog may have been shown only moments ago, so its layout has to settle before
            // the grab.
            for (int i = 0; i < 20; ++i)
                QApplication::processEvents();
            if (!dialog->grab().save(path))
                fail("could not write " + path);
            std::printf("wrote %s\n", qPrintable(path));
            dialog->reject();
        });
    }
    void file(const QString& path) {
        queue_.push_back([path](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (!dialog)
                fail("expected a file dialog, got " + modal->windowTitle());
            std::printf("  dialog \"%s\": %s\n", qPrintable(dialog->windowTitle()),
                        qPrintable(path));
            dialog->selectFile(path);
            // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so
            // the file dialog's own version still runs.
            static_cast<QDialog*>(dialog)->accept();
        });
    }

  private:
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->property("tour_answered").toBool())
            return;
        // Marked before answering, so a dialog still open at a later tick does not use up the
        // reply meant for the next one.
        modal->setProperty("tour_answered", true);
        if (queue_.empty())
            fail("unexpected dialog " + modal->windowTitle());
        auto answer = std::move(queue_.front());
        queue_.pop_front();
        answer(modal);
    }
    QTimer timer_;
    std::deque<std::function<void(QWidget*)>> queue_;
};

// The result is in viewport coordinates, which is why clicks go to view->viewport() and not to the
// view.
inline QPoint on_view(MainWindow& w, QPointF scene_point) {
    return w.canvas->view->mapFromScene(scene_point);
}

inline void add_from_library(MainWindow& w, const char* kind) {
    QTreeWidget* tree = w.library->tree;
    const auto rows = tree->findItems(kind, Qt::MatchExactly | Qt::MatchRecursive);
    if (rows.isEmpty())
        fail(QString("no library row ") + kind);
    const QRect rect = tree->visualItemRect(rows.front());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
    settle();
    std::printf("  %s\n", qPrintable(w.statusBar()->currentMessage()));
}

// Matches the kind, not the name, and returns the first hit, so a second component of the same
// kind is not reachable this way.
inline ComponentItem* item_named(MainWindow& w, const std::string& kind) {
    for (const auto& [id, item] : w.canvas->component_items)
        if (item->component.kind == kind)
            return item;
    fail(QString("no component of kind ") + QString::fromStdString(kind));
}

// A connection takes two calls in connect mode: an Out port, then the In port of the next
// component.
inline void click_port(MainWindow& w, ComponentItem* item, PortDirection direction, int index) {
    QTest::mouseClick(w.canvas->view->viewport(), Qt::LeftButton, {},
                      on_view(w, item->port_scene_pos(direction, index)));
    settle();
}

inline void select_by_click(MainWindow& w, ComponentItem* item) {
    QTest::mouseClick(w.canvas->view->viewport(), Qt::LeftButton, {},
                      on_view(w, item->body_scene_rect().center()));
    settle();
    // Guards the typing that follows, which would otherwise edit another component's fields.
    if (w.properties_tab->edited_component_id() != item->component.id)
        fail("clicking did not select " + QString::fromStdString(item->component.name));
}

inline void type_field(MainWindow& w, const char* key, const QString& text) {
    QWidget* const* editor = w.properties_tab->property_editors().get(key);
    if (!editor)
        fail(QString("no editor for ") + key);
    if (auto* combo = qobject_cast<QComboBox*>(*editor)) {
        combo->setCurrentIndex(combo->findText(text));
        return;
    }
    auto* edit = qobject_cast<QLineEdit*>(*editor);
    // With the old text selected, the first key replaces it: typing 100 over 250 gives 100, not a
    // mix of both.
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

inline void apply(MainWindow& w) {
    QTest::mouseClick(w.properties_tab->apply_button(), Qt::LeftButton);
    settle();
    std::printf("  %s\n", qPrintable(w.statusBar()->currentMessage()));
}

inline void picture(MainWindow& w, const QString& path) {
    settle();
    if (!w.grab().save(path))
        fail("could not write " + path);
    std::printf("wrote %s\n", qPrintable(path));
}

// What every tour does first: unbuffered output, the application's look, and
// the output folder named on the command line (made when missing). Nothing,
// after the usage line, when the call is wrong.
inline std::optional<QDir> start_tour(QApplication& app, int argc, char** argv,
                                      const char* program) {
    // Without buffering, progress lines keep their order relative to the messages on stderr.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    configure_app_identity(app);
    app.setStyleSheet(APP_STYLESHEET);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", program);
        return std::nullopt;
    }
    QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    return out;
}

}  // namespace orvane::ui::tour
