#pragma once
// Pieces the receiver list tests share: the whole program with a directory page served on
// loopback, list files in the private folders, and the rows of a panel's receiver menu.

#include "AppFixture.h"
#include "DirectoryServer.h"
#include "WaitFor.h"
#include "lists/FixedReceivers.h"
#include "lists/KiwiListClass.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QStringList>
#include <QTest>

namespace vp::test {

// One receiver as the directory page lists it: a name line, then its link line.
inline QByteArray directoryEntry(const QByteArray& name, const QByteArray& hostPort) {
    return "<tr><td><span class='cl-name'>" + name + "</span></td>\n<td><a href='http://" + hostPort +
           "/'>" + hostPort + "</a></td></tr>\n";
}

inline QStringList fixedNames() {
    QStringList names;
    for (const FixedReceiver& r : kFixedReceivers)
        names << QString::fromUtf8(r.name);
    return names;
}

inline QStringList menuRows(const KiwiContainerControl& panel) {
    QStringList rows;
    for (int i = 0; i < panel.PopupMenuKiwiList->count(); ++i)
        rows << panel.PopupMenuKiwiList->itemText(i);
    return rows;
}

// A user's pick: a press on the menu opens it, a click on the row chooses it.
inline void pickWithMouse(KiwiContainerControl& panel, int row) {
    QComboBox& menu = *panel.PopupMenuKiwiList;
    QTest::mouseClick(&menu, Qt::LeftButton);
    QAbstractItemView* view = menu.view();
    ASSERT_TRUE(waitFor([&] { return view->isVisible(); }, 2000));
    const QModelIndex index = view->model()->index(row, 0);
    view->scrollTo(index);
    const QPoint at = view->visualRect(index).center();
    // The menu takes no release within a double-click time of its opening (the release of the
    // press that opened it).
    runFor(QApplication::doubleClickInterval() + 50);
    QTest::mouseMove(view->viewport(), at);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    waitFor([&] { return !view->isVisible(); }, 2000);
    EXPECT_EQ(menu.currentIndex(), row) << "the row was not chosen";
}

// A TCP listener on loopback that only counts the connections it gets.
class BareListener : public QObject {
public:
    BareListener() {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                ++connections;
                s->setParent(this);
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    int connections = 0;

private:
    QTcpServer server_;
};

class ListsFixture : public AppFixture {
protected:
    DirectoryServer directory;

    void SetUp() override {
        AppFixture::SetUp();
        useDirectory(directory.url());
    }
    void TearDown() override {
        AppFixture::TearDown();
        qputenv("VELMORA_DIRECTORY_URL", "");
    }

    static void useDirectory(const QUrl& url) { qputenv("VELMORA_DIRECTORY_URL", url.toString().toUtf8()); }

    QString dataPath(const char* name) const { return folders.filePath(QStringLiteral("data/") + name); }
    QString besideProgram(const char* name) const { return folders.filePath(QStringLiteral("bin/") + name); }
    void writeFile(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeAll(path, bytes);
    }

    // True when every panel's menu is enabled and shows these rows.
    bool menusShow(const QStringList& rows) {
        for (KiwiContainerControl* p : window().kiwis)
            if (!p->PopupMenuKiwiList->isEnabled() || menuRows(*p) != rows)
                return false;
        return true;
    }
    // Waits until the current list's page has arrived and every menu shows the whole list.
    bool menusFilled(int milliseconds = 5000) {
        return waitFor(
            [this] {
                const KiwiListClass* list = application->theKiwiList.get();
                return list && list->download() == KiwiListClass::Download::Arrived && menusShow(list->names);
            },
            milliseconds);
    }
    // Waits until the current list's download is over, whichever way it ended.
    bool downloadSettled(int milliseconds = 5000) {
        return waitFor(
            [this] {
                const KiwiListClass* list = application->theKiwiList.get();
                return list && list->download() != KiwiListClass::Download::Running;
            },
            milliseconds);
    }
};

} // namespace vp::test
