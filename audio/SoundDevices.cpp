/*
 * Reads every device the sound layer reports into one list, then builds name-sorted index lists of
 * the input-capable and output-capable devices, each paired with the device's position among those
 * devices in library order. BuildSoundDeviceLists asks for the count once, then fetches each
 * device into the same two reused blocks. sortByName keeps each pair of vectors aligned.
 * soundDeviceNotice turns a panel's device state into one message.
 */
#include "audio/SoundDevices.h"

#include "platform/sound/KiwiSupport.h"

#include <QStringList>
#include <QtEndian>
#include <algorithm>
#include <numeric>

namespace vp {

namespace {

// Sorts `ids` by the devices' names and reorders `positions` in step (stable for equal names).
void sortByName(const std::vector<SoundDeviceClass>& devices, std::vector<int64_t>& ids,
                std::vector<int64_t>& positions) {
    // Sorting positions into ids, not ids themselves, lets the positions follow the same
    // permutation.
    std::vector<size_t> order(ids.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return devices[ids[a]].name < devices[ids[b]].name; });
    std::vector<int64_t> sortedIds, sortedPositions;
    for (size_t k : order) {
        sortedIds.push_back(ids[k]);
        sortedPositions.push_back(positions[k]);
    }
    ids.swap(sortedIds);
    positions.swap(sortedPositions);
}

} // namespace

SoundDeviceLists BuildSoundDeviceLists(KiwiSupport& layer) {
    SoundDeviceLists lists;
    const int64_t count = layer.BuildSoundDeviceList();
    // Both blocks serve every device in turn; one extra byte keeps the name terminated.
    std::vector<uint8_t> info(kSoundDeviceBlockSize, 0), name(kSoundDeviceBlockSize + 1, 0);
    for (int64_t i = 0; i < count; ++i) {
        layer.GetSoundDeviceInfo(i, info.data(), name.data());
        // Each field is an unsigned 32-bit little-endian value at that byte offset, widened to
        // int64_t, so it is never negative.
        auto field = [&info](int offset) {
            return static_cast<int64_t>(qFromLittleEndian<quint32>(&info[offset]));
        };
        SoundDeviceClass device;
        device.id = field(0);
        device.numInputChannels = field(4);
        device.numOutputChannels = field(8);
        device.inputID = field(12);
        device.outputID = field(16);
        device.variableGain = field(20);
        device.name =
            QString::fromUtf8(reinterpret_cast<const char*>(name.data()),
                              qstrnlen(reinterpret_cast<const char*>(name.data()), kSoundDeviceBlockSize));
        const int64_t index = static_cast<int64_t>(lists.soundDevices.size());
        // A device with both input and output channels lands in both lists.
        if (device.numInputChannels > 0)
            lists.soundInputDeviceIDs.push_back(index);
        if (device.numOutputChannels > 0)
            lists.soundOutputDeviceIDs.push_back(index);
        lists.soundDevices.push_back(device);
    }
    // Positions start in library order and are sorted along: output devices "Z" (index 0) and "A"
    // (index 1) give IDs [1, 0] and positions [1, 0].
    for (size_t k = 0; k < lists.soundInputDeviceIDs.size(); ++k)
        lists.soundInputDevSorted.push_back(static_cast<int64_t>(k));
    for (size_t k = 0; k < lists.soundOutputDeviceIDs.size(); ++k)
        lists.soundOutputDevSorted.push_back(static_cast<int64_t>(k));
    sortByName(lists.soundDevices, lists.soundInputDeviceIDs, lists.soundInputDevSorted);
    sortByName(lists.soundDevices, lists.soundOutputDeviceIDs, lists.soundOutputDevSorted);
    return lists;
}

QString soundDeviceNotice(const QString& missing, const QString& playing, const QString& problem) {
    QStringList parts;
    // Missing "A" and playing "B" give: Sound device "A" is missing; playing on "B".
    if (!missing.isEmpty())
        parts << "Sound device \"" + missing + "\" is missing; " +
                     (playing.isEmpty() ? QStringLiteral("no device to play on") : "playing on \"" + playing + "\"");
    else if (playing.isEmpty())
        parts << QStringLiteral("No sound device to play on");
    // A problem is only told while some device is playing.
    if (!problem.isEmpty() && !playing.isEmpty())
        parts << "Sound device \"" + playing + "\" cannot play: " + problem;
    return parts.join(QStringLiteral("; "));
}

} // namespace vp
