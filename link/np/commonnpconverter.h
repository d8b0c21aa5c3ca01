#pragma once

#include "link/np/npdataconverter.h"

namespace np {
namespace data_convertion {

// 7-bit coding: byte 0 stays, every later byte is sent as (b >> 1) | 0x80 and the
// dropped low bits follow in tail bytes, one per group of seven.
class CommonNpConverter : public NpDataConverter
{
public:
    CommonNpConverter() = default;
    ~CommonNpConverter() override;

    QByteArray encode(const QByteArray &plain) const override;
    QByteArray decode(const QByteArray &coded) const override;
    QString name() const override;
};

} // namespace data_convertion
} // namespace np
