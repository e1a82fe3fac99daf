#pragma once
// Pieces the receiver list tests share: the whole program with a directory page served on
// loopback, list files in the private folders, and the rows of a panel's receiver menu.

#include "AppFixture.h"
#include "DirectoryServer.h"
#include "WaitFor.h"
#include "lists/FixedReceivers.h"
#include "lists/KiwiListClass.h"

#include <QComboBox>
#include <QLineEdit>
#include <QStringList>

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

    // Waits until every panel's menu has been refilled from the current list.
    bool menusFilled(int milliseconds = 5000) {
        return waitFor(
            [this] {
                const KiwiListClass* list = application->theKiwiList.get();
                if (!list || list->count() == 0)
                    return false;
                for (KiwiContainerControl* p : window().kiwis)
                    if (menuRows(*p) != list->names)
                        return false;
                return true;
            },
            milliseconds);
    }
};

} // namespace vp::test
