/*
 * Tests of the saved-configuration submenu and of the main window's first showing, run on the
 * Shell fixture. The SavedConfigs fixture empties the configuration folder before each test, so a
 * test lists only the files it makes with Touch, and Captions reads the submenu back as text.
 * MenuItem24Click rebuilds the submenu. Its items load through a question hook that answers the
 * yes/no box, so each test rebuilds, sets the hook and then clicks. The last test checks the
 * status messages of the first showing and that the other windows go with the main window.
 */
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QStatusBar>

#include "app/appstate.h"
#include "calibration/calibration.h"
#include "camera/kameroveOkno.h"
#include "platform/atomicfile.h"
#include "platform/menus.h"
#include "shell_fixture.h"
#include "storage/savedconfigs.h"

namespace {

// Creates or truncates an empty file at path; a failed open records a fatal failure but returns
// only from Touch, not from the calling test.
void Touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

class SavedConfigs : public Shell {
  protected:
    QString dir;
    void SetUp() override {
        Shell::SetUp();
        dir = QString::fromStdString(kp::configDir);
        // Removing and then recreating the folder gives every test an empty folder, whatever an
        // earlier test left in it.
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
    }
    QStringList Captions() const {
        QStringList c;
        // Captions come in menu order, so comparing them checks the sorting too; each one begins
        // with a space, as the expectations show.
        for (QAction* a : w->MenuItem24->actions()) c << a->text();
        return c;
    }
};

TEST_F(SavedConfigs, SubmenuListsTheCfgFilesSorted) {
    // Only the two lowercase .cfg files should be listed: notes.txt and B.CFG.bak have other
    // endings, and folder.cfg made on the next line is a directory.
    for (const char* name : {"b.cfg", "a.cfg", "notes.txt", "B.CFG.bak"}) Touch(dir + "/" + name);
    QDir(dir).mkdir(QStringLiteral("folder.cfg"));
    // Any question asked during the rebuild is answered No, so nothing gets loaded.
    platform::SetQuestionHook(
        [](const QString&, const QString&, QMessageBox::StandardButton) { return QMessageBox::No; });
    w->MenuItem24Click();
    EXPECT_EQ(Captions(), (QStringList{" a.cfg", " b.cfg"}));
    EXPECT_EQ(w->MenuItem28, nullptr) << "the design item goes with the first rebuild";
    // The count in the status text matches the two listed files.
    EXPECT_EQ(w->StstBar->currentMessage(), dir + " Found: 2");
    EXPECT_EQ(kp::savedConfigList,
              (std::vector<std::string>{(dir + "/a.cfg").toStdString(), (dir + "/b.cfg").toStdString()}));

    // Rebuilding again replaces the items instead of adding to them.
    Touch(dir + "/c.cfg");
    w->MenuItem24Click();
    // Queued events are processed before the menu is read again.
    Drain();
    EXPECT_EQ(Captions(), (QStringList{" a.cfg", " b.cfg", " c.cfg"}));
}

TEST_F(SavedConfigs, NoFilesOrNoFolderGivesAnEmptySubmenu) {
    w->MenuItem24Click();
    EXPECT_TRUE(Captions().isEmpty());
    EXPECT_EQ(w->StstBar->currentMessage(), dir + " Found: 0");
    QDir(dir).removeRecursively();
    w->MenuItem24Click();
    EXPECT_TRUE(Captions().isEmpty());
    EXPECT_EQ(w->StstBar->currentMessage(), dir + " Found: 0");
    // With no folder at all the lister gives an empty optional, while the submenu still reports
    // Found: 0.
    EXPECT_FALSE(savedconfigs::ListConfigFiles(dir.toStdString()).has_value());
}

// A save killed half-way leaves its temporary file beside the configuration;
// it is never offered as a saved configuration.
TEST_F(SavedConfigs, TemporaryFilesOfSavesAreNotListed) {
    const std::string path = (dir + "/a.cfg").toStdString();
    ASSERT_TRUE(storage::SaveConfiguration(path, storage::ConfigValues{}).ok);
    // A partly written temporary file sits beside a.cfg; the listing must still hold a.cfg alone.
    QFile stale(QString::fromStdString(platform::TemporaryPathFor(path)));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("[Strip]\nTo");
    stale.close();
    EXPECT_EQ(savedconfigs::ListConfigFiles(dir.toStdString()), std::vector<std::string>{path});
}

TEST_F(SavedConfigs, AnsweringNoChangesNothing) {
    Touch(dir + "/a.cfg");
    w->MenuItem24Click();
    QString askedText;
    QMessageBox::StandardButton askedDefault = QMessageBox::NoButton;
    platform::SetQuestionHook([&](const QString& caption, const QString& text, QMessageBox::StandardButton def) {
        EXPECT_EQ(caption, QStringLiteral("ORVEX"));
        askedText = text;
        askedDefault = def;
        return QMessageBox::No;
    });
    // The current file is remembered so the test can show that No leaves it unchanged.
    const std::string before = kp::currentConfigFile;
    platform::Click(w->MenuItem24->actions().at(0));
    Drain();
    EXPECT_EQ(askedText, "Do you want to load configuration?\n\n" + dir + "/a.cfg");
    // The question offers Yes as its default button even though the hook answers No.
    EXPECT_EQ(askedDefault, QMessageBox::Yes);
    EXPECT_EQ(kp::currentConfigFile, before);
    EXPECT_TRUE(camera->log.empty()) << "not even the connection changes";
}

TEST_F(SavedConfigs, LoadingPostsDisconnectStartupAndControlReadInOrder) {
    Touch(dir + "/a.cfg");
    Touch(dir + "/b.cfg");
    w->MenuItem24Click();
    platform::SetQuestionHook(
        [](const QString&, const QString&, QMessageBox::StandardButton) { return QMessageBox::Yes; });
    // Index 1 is b.cfg because the list is sorted.
    platform::Click(w->MenuItem24->actions().at(1));
    Drain();
    EXPECT_EQ(kp::currentConfigFile, (dir + "/b.cfg").toStdString());
    // Answering Yes posts three camera commands in this order; MenuItem35Click below returns to
    // the default file and posts only the first two.
    EXPECT_EQ(camera->log, (std::vector<std::string>{"1031/9/1", "1031/0/0", "1031/14/0"}));

    camera->log.clear();
    w->MenuItem35Click();
    Drain();
    EXPECT_EQ(kp::currentConfigFile, kp::defaultConfigFile);
    EXPECT_EQ(camera->log, (std::vector<std::string>{"1031/9/1", "1031/0/0"}));
}

TEST_F(SavedConfigs, AnItemOfAListThatShrankDoesNothing) {
    Touch(dir + "/a.cfg");
    w->MenuItem24Click();
    // Clearing the list leaves index 0 out of range, so savedconfigmnClick must return before
    // asking anything.
    kp::savedConfigList.clear();
    bool asked = false;
    platform::SetQuestionHook([&](const QString&, const QString&, QMessageBox::StandardButton) {
        asked = true;
        return QMessageBox::Yes;
    });
    w->savedconfigmnClick(0);
    EXPECT_FALSE(asked);
    EXPECT_TRUE(camera->log.empty());
}

// The first showing: the rebuild first, then the other windows one by one
// with their status texts, all of them hidden.
TEST_F(Shell, FirstShowingCreatesTheOtherWindowsInOrder) {
    QStringList shown;
    QObject::connect(w->StstBar, &QStatusBar::messageChanged, [&](const QString& m) { shown << m; });
    camera.reset();  // the real camera window takes the handle
    w->show();
    // Right after show only the Start message is up and the calibration window does not exist yet.
    EXPECT_EQ(w->StstBar->currentMessage(), QString::fromUtf8(" Start \u2022"));
    EXPECT_EQ(w->vertzlevelmn->text(), QStringLiteral("Zoom : 1 / 1"));
    EXPECT_EQ(w->GrafIM->Picture().pixel(0, 0) & 0xFFFFFFu, 0u);
    EXPECT_EQ(kp::calokno, nullptr) << "created from the queue, after the window has appeared";
    Drain();
    EXPECT_FALSE(kp::mainStarting);
    const QStringList expected = {QString::fromUtf8(" Start \u2022"),
                                  QString::fromStdString(kp::configDir) + " Found: 0",
                                  QString::fromUtf8(" Calibration \u2022\u2022"),
                                  QString::fromUtf8(" Camera \u2022\u2022\u2022"),
                                  QString::fromUtf8(" Live \u2022\u2022\u2022\u2022"),
                                  QString::fromUtf8(" Totalizer \u2022\u2022\u2022\u2022\u2022")};
    // The expected messages are matched as an ordered subsequence of those shown, so other
    // messages between them do not fail the test.
    int next = 0;
    for (const QString& m : shown)
        if (next < expected.size() && m == expected[next]) ++next;
    EXPECT_EQ(next, expected.size()) << shown.join(QStringLiteral(" | ")).toStdString();
    for (QWidget* other : {static_cast<QWidget*>(kp::calokno), static_cast<QWidget*>(kp::kmokno)}) {
        ASSERT_NE(other, nullptr);
        EXPECT_FALSE(other->isVisible());
    }
    EXPECT_NE(kp::kamLivef, nullptr);
    EXPECT_NE(kp::ttotalokno, nullptr);
    w.reset();  // the main window owns the others: they go with it
    // After the main window is destroyed, each global window pointer is expected to be null again.
    EXPECT_EQ(kp::hlokno, nullptr);
    EXPECT_EQ(kp::calokno, nullptr);
    EXPECT_EQ(kp::kmokno, nullptr);
    EXPECT_EQ(kp::kamLivef, nullptr);
    EXPECT_EQ(kp::ttotalokno, nullptr);
}

}  // namespace
