#pragma once

#include <QRandomGenerator>
#include <QUdpSocket>

#include <memory>
#include <vector>

// The first of `count` consecutive UDP ports that are all free now, below the system's
// ephemeral range so that nothing else is handed one of them meanwhile; 0 when none was found.
inline quint16 freeUdpPortBlock(int count)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        const quint16 first = static_cast<quint16>(20000 + QRandomGenerator::global()->bounded(10000));
        std::vector<std::unique_ptr<QUdpSocket>> trial;
        bool free = true;
        for (int i = 0; i < count && free; ++i) {
            trial.emplace_back(new QUdpSocket);
            free = trial.back()->bind(QHostAddress::AnyIPv4, static_cast<quint16>(first + i),
                                      QUdpSocket::DontShareAddress);
        }
        if (free)
            return first;
    }
    return 0;
}
