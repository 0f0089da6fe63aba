#pragma once

// Answers the modal dialogs that the code under test opens, in the order they
// come up, so that no test is ever left waiting on one. A message box gets the
// queued button; a file dialog gets the queued path, or is cancelled. A dialog
// without a queued answer fails the test and is closed.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace orvane::ui::testing {

// What a dialog showed: "question", "warning", "critical", "information" or
// "file"; its title; the text of a box or the proposed file name of a file
// dialog; the filters of a file dialog.
struct SeenDialog {
    QString kind;
    QString title;
    QString text;
    QStringList filters;
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;
};

class DialogDriver {
  public:
    DialogDriver() {
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }
    ~DialogDriver() {
        timer_.stop();
        EXPECT_TRUE(answers_.empty()) << answers_.size() << " queued answer(s) never used";
    }
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;

    // The next message box is answered with this button.
    DialogDriver& box(QMessageBox::StandardButton button) {
        answers_.push_back([this, button](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box) {
                ADD_FAILURE() << "expected a message box, got "
                              << modal->windowTitle().toStdString();
                modal->close();
                return;
            }
            seen.push_back({box_kind(box),
                            box->windowTitle(),
                            box->text(),
                            {},
                            box->standardButton(box->defaultButton())});
            QAbstractButton* answer = box->button(button);
            if (!answer) {
                ADD_FAILURE() << "the box has no such button: " << box->text().toStdString();
                answer = box->buttons().value(0);
            }
            answer->click();
        });
        return *this;
    }

    // The next file dialog returns this path.
    DialogDriver& file(const QString& path) {
        answers_.push_back([this, path](QWidget* modal) {
            auto* dialog = file_dialog(modal);
            if (!dialog)
                return;
            dialog->selectFile(path);
            static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
        });
        return *this;
    }

    // The next file dialog is cancelled.
    DialogDriver& cancel_file() {
        answers_.push_back([this](QWidget* modal) {
            if (auto* dialog = file_dialog(modal))
                dialog->reject();
        });
        return *this;
    }

    bool done() const { return answers_.empty(); }

    std::vector<SeenDialog> seen;

  private:
    static QString box_kind(const QMessageBox* box) {
        switch (box->icon()) {
            case QMessageBox::Question:
                return "question";
            case QMessageBox::Warning:
                return "warning";
            case QMessageBox::Critical:
                return "critical";
            default:
                return "information";
        }
    }

    QFileDialog* file_dialog(QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) {
            ADD_FAILURE() << "expected a file dialog, got " << modal->windowTitle().toStdString();
            modal->close();
            return nullptr;
        }
        seen.push_back({"file", dialog->windowTitle(),
                        QFileInfo(dialog->selectedFiles().value(0)).fileName(),
                        dialog->nameFilters()});
        return dialog;
    }

    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->property("orvane_test_answered").toBool())
            return;
        modal->setProperty("orvane_test_answered", true);
        if (answers_.empty()) {
            ADD_FAILURE() << "unexpected dialog: " << modal->windowTitle().toStdString();
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                seen.push_back({box_kind(box), box->windowTitle(), box->text(), {}, {}});
            modal->close();
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            return;
        }
        auto answer = std::move(answers_.front());
        answers_.pop_front();
        answer(modal);
    }

    QTimer timer_;
    std::deque<std::function<void(QWidget*)>> answers_;
};

}  // namespace orvane::ui::testing
