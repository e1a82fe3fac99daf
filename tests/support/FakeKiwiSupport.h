#pragma once
// A sound layer for tests: a device list given by the test, and every call recorded.

#include "platform/sound/KiwiSupport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace vp::test {

class FakeKiwiSupport final : public KiwiSupport {
public:
    struct Device {
        QString name;
        int inputs = 0;
        int outputs = 0;
    };
    struct Block {
        int64_t count, rate, receiver;
        QByteArray samples;
    };
    std::vector<Device> devices;
    QStringList calls; // "Start(dev,rx,vol)", "Stop(rx)", "Volume(rx,vol)", "Init()", "List()"
    std::vector<Block> blocks;
    std::vector<QByteArray> datagrams;
    std::vector<int64_t> datagramPorts;
    std::vector<uint32_t> udpPeers; // every SetUdpPeer, in order
    // Scripted failures: a start on one of these device numbers fails with the reason given, and
    // the receiver then has that problem; a receiver with a problem gets kSoundOutputCannotPlay
    // for its blocks. Tests may set and erase problems directly (a device that failed when it
    // woke, or came back).
    std::map<int64_t, std::string> failingDevices;
    std::map<int64_t, std::string> problems;

    int64_t InitKiwiSdrSoundOutput() override {
        calls << "Init()";
        return 0;
    }
    int64_t BuildSoundDeviceList() override {
        calls << "List()";
        return static_cast<int64_t>(devices.size());
    }
    int64_t GetSoundDeviceInfo(int64_t index, uint8_t* info, uint8_t* name) override {
        std::memset(info, 0, kSoundDeviceBlockSize);
        name[0] = 0;
        if (index < 0 || index >= static_cast<int64_t>(devices.size()))
            return 0;
        const Device& d = devices[index];
        const quint32 fields[6] = {quint32(index), quint32(d.inputs), quint32(d.outputs),
                                   quint32(index), quint32(index),    0};
        for (int i = 0; i < 6; ++i)
            qToLittleEndian(fields[i], info + 4 * i);
        const QByteArray utf8 = d.name.toUtf8().left(kSoundDeviceBlockSize - 1);
        std::memcpy(name, utf8.constData(), utf8.size());
        name[utf8.size()] = 0;
        return 0;
    }
    int64_t StopSoundOutputKiwiSdr(int64_t receiver) override {
        calls << QString("Stop(%1)").arg(receiver);
        problems.erase(receiver);
        return 0;
    }
    int64_t StartSoundOutputKiwiSdr(int64_t device, int64_t receiver, double volume) override {
        calls << QString("Start(%1,%2,%3)").arg(device).arg(receiver).arg(volume);
        problems.erase(receiver);
        if (const auto failing = failingDevices.find(device); failing != failingDevices.end()) {
            problems[receiver] = failing->second;
            return -1;
        }
        return 0;
    }
    int64_t SetSoundOutputVolumeKiwiSdr(int64_t receiver, double volume) override {
        calls << QString("Volume(%1,%2)").arg(receiver).arg(volume);
        return 0;
    }
    int64_t OutputSoundBlockKiwiSdr(int64_t count, const uint8_t* samples, int64_t rate,
                                    int64_t receiver) override {
        QByteArray copy;
        if (count > 0)
            copy = QByteArray(reinterpret_cast<const char*>(samples), count * 2);
        blocks.push_back({count, rate, receiver, copy});
        return problems.count(receiver) ? kSoundOutputCannotPlay : 0;
    }
    int64_t SendUdpCommand(const uint8_t* payload, int64_t length, int64_t port) override {
        datagrams.emplace_back(reinterpret_cast<const char*>(payload), length);
        datagramPorts.push_back(port);
        return 0;
    }
    // The log texts handed out, one per call; then none.
    QStringList syslogTexts;
    int64_t get_syslog_text(uint8_t* buffer) override {
        const QByteArray text = syslogTexts.isEmpty() ? QByteArray() : syslogTexts.takeFirst().toUtf8();
        const auto n = std::min<qsizetype>(text.size(), kSyslogBufferSize - 1);
        std::memcpy(buffer, text.constData(), n);
        buffer[n] = 0;
        return n;
    }
    void SetUdpPeer(uint32_t ipv4) override { udpPeers.push_back(ipv4); }
    void Shutdown() override { calls << "Shutdown()"; }
    std::string SoundOutputProblem(int64_t receiver) override {
        const auto it = problems.find(receiver);
        return it == problems.end() ? std::string() : it->second;
    }

    // Calls whose text starts with `prefix`.
    QStringList callsStartingWith(const QString& prefix) const {
        QStringList found;
        for (const QString& c : calls)
            if (c.startsWith(prefix))
                found << c;
        return found;
    }
};

// Installs a FakeKiwiSupport for the lifetime of the object.
class ScopedFakeKiwiSupport {
public:
    ScopedFakeKiwiSupport()
        : fake(*new FakeKiwiSupport), previous_(installKiwiSupport(std::unique_ptr<KiwiSupport>(&fake))) {}
    ~ScopedFakeKiwiSupport() { installKiwiSupport(std::move(previous_)); }
    FakeKiwiSupport& fake;

private:
    std::unique_ptr<KiwiSupport> previous_;
};

} // namespace vp::test
