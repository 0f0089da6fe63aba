/*
 * Tests that the disclaimer has to be acknowledged before use, that the answer is remembered, and
 * that the legal documents are found and shown unaltered. Calls that open a modal dialog do not
 * return until it closes, so the tests first schedule a callback with on_next_modal and then make
 * the call. The disclaimer tests share one stored setting, which their fixture clears around each
 * of them. Several document tests move the installation root to a temporary folder through an
 * environment variable.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "ui/app_identity.h"
#include "ui/disclaimer_dialog.h"
#include "ui/legal_document_dialog.h"
#include "ui/main_window.h"
#include "version/version.h"

namespace orvane::ui {
namespace {

// Runs `inspect` on the modal dialog that the next call opens.
void on_next_modal(std::function<void(QWidget*)> inspect) {
    // The zero timer fires once an event loop runs, which here is the dialog's own. It must be set
    // before the opening call, and `inspect` has to close the dialog, or that call never returns.
    QTimer::singleShot(0, [inspect] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        inspect(modal);
    });
}

// Clears the stored acknowledgment on both sides of a test, so no test depends on the one before
// and none leaves an acceptance behind for the rest of the executable.
struct Disclaimer : ::testing::Test {
    void SetUp() override { reset_disclaimer_acceptance(); }
    void TearDown() override { reset_disclaimer_acceptance(); }
};

TEST_F(Disclaimer, AcceptanceIsStoredUnderTheVersionedKeyInTestSettings) {
    EXPECT_EQ(disclaimer_settings_key(), "legal/disclaimer_accepted_v1");
    EXPECT_EQ(disclaimer_settings_key("2"), "legal/disclaimer_accepted_v2");
    QSettings settings(ORG_NAME, APP_NAME);
    // Confirms that Qt's test mode is on, so the writes below go to the test settings and not to
    // the user's own.
    EXPECT_TRUE(settings.fileName().contains("qttest")) << settings.fileName().toStdString();
    EXPECT_FALSE(disclaimer_accepted());
    record_disclaimer_accepted();
    EXPECT_TRUE(disclaimer_accepted());
    // Reads the literal key through a separate QSettings object. The functions could agree with
    // each other on a wrong key; this shows where the value really lands.
    EXPECT_TRUE(QSettings(ORG_NAME, APP_NAME).value("legal/disclaimer_accepted_v1").toBool());
    // A newer disclaimer version is not covered by the stored acknowledgment.
    EXPECT_FALSE(QSettings(ORG_NAME, APP_NAME).contains(disclaimer_settings_key("2")));
    reset_disclaimer_acceptance();
    EXPECT_FALSE(disclaimer_accepted());
}

TEST_F(Disclaimer, StoredAcknowledgmentShowsNoDialog) {
    record_disclaimer_accepted();
    bool dialog_seen = false;
    // on_next_modal would not do, as it fails when there is no dialog. This timer closes one if it
    // appears, so a regression fails the test instead of blocking it.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            dialog_seen = true;
            modal->close();
        }
    });
    guard.start(0);
    EXPECT_TRUE(require_disclaimer_acceptance(nullptr));
    // If no dialog opened, no event loop has run yet. This lets the timer fire while the variables
    // it captures still exist.
    QApplication::processEvents();
    EXPECT_FALSE(dialog_seen);
}

TEST_F(Disclaimer, AgreeIsEnabledExactlyWhileTheBoxIsTicked) {
    // The second argument asks for the version with the acknowledgment box. The dialog is never
    // run, so its controls can be used directly.
    DisclaimerDialog dialog(nullptr, true);
    EXPECT_EQ(dialog.windowTitle(), "Orvane - Important: read before use");
    EXPECT_GE(dialog.minimumWidth(), 560);
    EXPECT_GE(dialog.minimumHeight(), 480);
    ASSERT_NE(dialog.acknowledge_box, nullptr);
    EXPECT_EQ(dialog.agree_button->text(), "Agree and continue");
    EXPECT_EQ(dialog.quit_button->text(), "Quit");
    EXPECT_FALSE(dialog.agree_button->isEnabled());
    dialog.acknowledge_box->setChecked(true);
    EXPECT_TRUE(dialog.agree_button->isEnabled());
    dialog.acknowledge_box->setChecked(false);
    EXPECT_FALSE(dialog.agree_button->isEnabled());
}

TEST_F(Disclaimer, AgreeingIsRemembered) {
    on_next_modal([](QWidget* modal) {
        auto* dialog = qobject_cast<DisclaimerDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        // The box comes first: the agree button is disabled until it is ticked, and a click would
        // do nothing.
        dialog->acknowledge_box->setChecked(true);
        dialog->agree_button->click();
    });
    EXPECT_TRUE(require_disclaimer_acceptance(nullptr));
    EXPECT_TRUE(disclaimer_accepted());
}

TEST_F(Disclaimer, QuitOrCloseDeclinesAndStoresNothing) {
    // Runs once with the Quit button and once by closing the window; both must count as a refusal.
    // The flag is printed on failure to tell which one went wrong.
    for (bool use_close_control : {false, true}) {
        on_next_modal([use_close_control](QWidget* modal) {
            auto* dialog = qobject_cast<DisclaimerDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            if (use_close_control)
                dialog->close();
            else
                dialog->quit_button->click();
        });
        EXPECT_FALSE(require_disclaimer_acceptance(nullptr)) << use_close_control;
        EXPECT_FALSE(disclaimer_accepted());
    }
}

TEST_F(Disclaimer, InformationalModeHasOneCloseButton) {
    DisclaimerDialog dialog(nullptr, false);
    EXPECT_EQ(dialog.windowTitle(), "Disclaimer");
    // Without the question there is nothing to tick, so the pointer stays null, and code using it
    // must allow for that.
    EXPECT_EQ(dialog.acknowledge_box, nullptr);
    ASSERT_NE(dialog.close_button, nullptr);
    EXPECT_EQ(dialog.findChildren<QPushButton*>().size(), 1);
    // Collected by a lambda called on the spot, so that the list can be const.
    const QStringList labels = [&] {
        QStringList out;
        for (QLabel* l : dialog.findChildren<QLabel*>())
            out << l->text();
        return out;
    }();
    EXPECT_TRUE(labels.contains("Use Orvane Studio at your own engineering risk"));
    EXPECT_TRUE(labels.contains(DISCLAIMER_TEXT));
    // Reading it stores nothing.
    on_next_modal(
        [](QWidget* modal) { qobject_cast<DisclaimerDialog*>(modal)->close_button->click(); });
    show_disclaimer(nullptr);
    EXPECT_FALSE(disclaimer_accepted());
}

TEST(DisclaimerText, FiveParagraphs) {
    const QStringList paragraphs = DISCLAIMER_TEXT.split("\n\n");
    // The checks below index up to paragraph 4, so the count must be right first.
    ASSERT_EQ(paragraphs.size(), 5);
    EXPECT_TRUE(paragraphs[0].startsWith("Orvane Studio is an engineering modeling aid."));
    EXPECT_TRUE(
        paragraphs[3].endsWith("must be independently verified and tested by qualified people."));
    EXPECT_TRUE(paragraphs[4].contains("Terms of Service"));
    for (const QString& p : paragraphs)
        EXPECT_FALSE(p.contains('\n'));
}

// Points ORVANE_ROOT at a folder for the life of the object.
struct RootOverride {
    explicit RootOverride(const QString& root) { qputenv("ORVANE_ROOT", root.toUtf8()); }
    // Runs on an early return from a failed ASSERT too, so later tests find the real installation
    // again.
    ~RootOverride() { qunsetenv("ORVANE_ROOT"); }
};

TEST(LegalDocuments, ShippedBesideTheVersionFile) {
    for (const char* name : {TERMS_OF_SERVICE, PRIVACY_POLICY, REFUND_POLICY}) {
        const std::filesystem::path path = legal_document_path(name);
        EXPECT_TRUE(path.is_absolute());
        // The expected path is built from the root by hand and normalized, as the tested function
        // must return it without "." or ".." parts.
        EXPECT_EQ(path,
                  (installation_root() / "legal" / (std::string(name) + ".md")).lexically_normal());
        EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
        // The size limit rules out an empty or nearly empty file.
        EXPECT_GT(std::filesystem::file_size(path), 200u) << path;
    }
}

TEST(LegalDocuments, PathFollowsTheInstallationRoot) {
    QTemporaryDir root;
    // The folder "sub" is never created, so "/./sub/.." must be resolved from the text of the path
    // alone, leaving the temporary folder itself.
    RootOverride env(root.path() + "/./sub/..");
    const std::filesystem::path expected =
        std::filesystem::path(root.path().toStdString()) / "legal" / "PRIVACY_POLICY.md";
    EXPECT_EQ(legal_document_path(PRIVACY_POLICY), expected);
}

TEST(LegalDocuments, MissingFolderNamesThePathTried) {
    QTemporaryDir root;
    RootOverride env(root.path());
    // Taken while the override is active, so it is the same path the message has to name.
    const std::filesystem::path tried = legal_document_path(TERMS_OF_SERVICE);
    QString title, text;
    on_next_modal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        // Copied out because the box is not available after the call returns.
        title = box->windowTitle();
        text = box->text();
        box->accept();
    });
    show_legal_document(nullptr, TERMS_OF_SERVICE, "Terms of Service");
    EXPECT_EQ(title, "Terms of Service");
    EXPECT_EQ(text, "The Terms of Service document could not be found at:\n" +
                        QString::fromStdString(tried.string()) +
                        "\n\nSee the legal/ folder of the Orvane Studio distribution.");
}

TEST(LegalDocuments, ShownAsTheyAreFromTheHelpMenu) {
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkdir("legal"));
    QFile file(root.path() + "/legal/REFUND_POLICY.md");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# Refunds\n\nThirty days, **no** questions.\n");
    // Closing writes out the buffered text before the dialog reads the file.
    file.close();
    MainWindow w;  // reads the version from the real installation first
    RootOverride env(root.path());

    QString title, shown;
    on_next_modal([&](QWidget* modal) {
        auto* dialog = qobject_cast<LegalDocumentDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        shown = dialog->text_label->text();
        dialog->accept();
    });
    // Blocks until the scheduled callback accepts the dialog, so both strings are filled in when
    // the checks run.
    w.action_refund->trigger();
    EXPECT_EQ(title, "Refund Policy");
    // The "#" and "**" marks must still be there: the Markdown source is shown, not a formatted
    // version.
    EXPECT_EQ(shown, "# Refunds\n\nThirty days, **no** questions.\n");
}

}  // namespace
}  // namespace orvane::ui
