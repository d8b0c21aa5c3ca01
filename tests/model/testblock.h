#pragma once

#include "model/ablock.h"
#include "model/aparameter.h"

#include <QList>
#include <QSharedPointer>

// A block for tests: holds its parameters in a list, runs the alarm check on their updated()
// and takes their responded flags, as the blocks of the model do.
class TestBlock : public qel_core::network::ABlock
{
public:
    using Param = QSharedPointer<qel_core::network::AParameter>;

    explicit TestBlock(QObject* parent = nullptr)
        : ABlock(parent)
    {
    }

    void add(const Param& p)
    {
        m_params << p;
        p->setBlock(this);
        connect(p.data(), &qel_core::network::AParameter::updated, this,
                &ABlock::onParameterUpdated);
        connect(p.data(), &qel_core::network::AParameter::responsed, this,
                &ABlock::onParameterResponsed);
    }
    void putHash(const QByteArray& h) { setHash(h); }
    void addAutoupdate(const Param& p) { autoupdateList() << p; }

    int id() const override { return 5; }
    int version() const override { return 2; }
    int identifierField() const override { return 1; }
    QString name() const override { return QStringLiteral("test block"); }
    Param parameterByName(const QString& name) const override
    {
        for (const Param& p : m_params) {
            if (p->objectName() == name)
                return p;
        }
        return Param();
    }
    QList<Param> parameters() const override { return m_params; }

private:
    QList<Param> m_params;
};
