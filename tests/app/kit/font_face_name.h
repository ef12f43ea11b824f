// Reads the PostScript name (name ID 6) from the 'name' table of the face a
// QFont resolves to, so tests can tell exactly which face Qt picked.
#pragma once

#include <QByteArray>
#include <QFont>
#include <QRawFont>
#include <QString>
#include <QtEndian>

namespace zantaro::kit::testing {

inline QString postScriptName(const QFont& font) {
    const QByteArray table = QRawFont::fromFont(font).fontTable("name");
    if (table.size() < 6) return {};
    const auto* data = reinterpret_cast<const uchar*>(table.constData());
    const int count = qFromBigEndian<quint16>(data + 2);
    const int stringsAt = qFromBigEndian<quint16>(data + 4);
    for (int i = 0; i < count; ++i) {
        const int record = 6 + i * 12;
        if (record + 12 > table.size()) break;
        const int platform = qFromBigEndian<quint16>(data + record);
        const int nameId = qFromBigEndian<quint16>(data + record + 6);
        const int length = qFromBigEndian<quint16>(data + record + 8);
        const int offset = stringsAt + qFromBigEndian<quint16>(data + record + 10);
        if (nameId != 6 || offset + length > table.size()) continue;
        if (platform == 1) return QString::fromLatin1(table.constData() + offset, length);
        QString name;
        for (int c = 0; c + 1 < length; c += 2) name += QChar(qFromBigEndian<quint16>(data + offset + c));
        return name;
    }
    return {};
}

}  // namespace zantaro::kit::testing
