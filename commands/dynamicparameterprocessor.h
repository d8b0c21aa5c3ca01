#pragma once

#include "commands/dynamicprocessor.h"

#include <QSharedPointer>
#include <QString>
#include <QVariant>

#include <functional>

namespace qel_core {
namespace network {
class AParameter;
class TParameter;
} // namespace network
} // namespace qel_core

// Base of the processors of the per-parameter dynamic objects (commands 36, 38 and 41 to 46). A
// get checks the network, parses the four index parts, takes the processor's mutex and looks the
// parameter up before the command's own read; a set checks the value first, then parses and looks
// up in the same way (without the network check) before the command's own write. Every refusal is
// logged as an error under "Class::get" or "Class::setx" and answered with 2.
class DynamicParameterProcessor : public DynamicProcessor
{
    Q_OBJECT
public:
    ~DynamicParameterProcessor() override;

    CommandResult get(const QVariant& request, QVariant& result) override;
    CommandResult setx(const QVariant& value) override;

protected:
    // The index parts of a request as numbers.
    struct Index
    {
        int address = 0;
        int blockId = 0;
        int version = 0;
        int parameterId = 0;
        // The address, then ", block_id=", ", block_version=" and ", parameter_index=" with their
        // numbers, all decimal.
        QString tail() const;
    };

    // The parameter a request names.
    struct Target
    {
        Index index;
        QSharedPointer<qel_core::network::AParameter> parameter;
        // The parameter as a telemetry or settable parameter; null for an operation.
        QSharedPointer<qel_core::network::TParameter> control;
    };

    // How a missing parameter is logged: joined to "Can not get parameter by address=" (36, 44, 45,
    // 46) or on a new line after "Can not get parameter." (38, 41, 42, 43).
    enum LookupText { LookupJoined, LookupOnNewLine };

    DynamicParameterProcessor(QSharedPointer<qel_core::network::ANetwork> network, LookupText lookupText,
                              QObject* parent);

    // The command's read, with the processor's mutex held.
    virtual CommandResult read(const QString& who, const Target& target, QVariant& result) = 0;
    // The value check of a write, before the index is looked at; false refuses the write (a check
    // logs why). The default refuses every write without a log record.
    virtual bool acceptValue(const QString& who, const QVariant& value, QVariant& accepted);
    // The command's write of an accepted value, with the processor's mutex held.
    virtual CommandResult write(const QString& who, const Target& target, const QVariant& value);
    // The text that refuses an operation parameter (commands 41 to 45); empty for no such check.
    virtual QString kindError(const Index& index) const;

    // The text followed at once by the index tail (the text ends in "address=").
    static QString joined(const QString& text, const Index& index);
    // The text, a line break, "address=" and the index tail.
    static QString onNewLine(const QString& text, const Index& index);
    // Stores the answer of a read into the result.
    static void answer(QVariant& result, int type, const QVariant& value);
    // The value check of 38, 41 and 42: any value that is not null, refused with
    // "New setting value is null.".
    static bool presentValue(const QString& who, const QVariant& value, QVariant& accepted);
    // The value check of 43, 44 and 45: the value as an integer, refused with
    // "Input parameter is not an integer: value=" and its text.
    static bool integerValue(const QString& who, const QVariant& value, QVariant& accepted);
    // The value for the parameter's type: for a float parameter the single-precision float whose
    // bit pattern a 4-byte Opaque carries (a byte array, or the UTF-8 bytes of a text, most
    // significant byte first), anything else refused with "Input value is not QByteArray from snmp
    // opaque set request" and the index; for other types the value itself.
    static bool typedValue(const QString& who, const Target& target, const QVariant& value, QVariant& typed);
    // Writes a property of the parameter in the model's own thread: 0 once written, 2 when the
    // write could not be done in time.
    static CommandResult writeProperty(const Target& target, const char* name, const QVariant& value);

private:
    static bool parse(const QVariant& request, Index& index);
    // The parameter of the index with the kind check; logs and answers 2 when there is none.
    CommandResult lookup(const QString& who, const Index& index, Target& target) const;
    // Parses the request's index, then runs the work on its parameter under the processor's mutex.
    CommandResult onParameter(const QString& who, const QVariant& request,
                              const std::function<CommandResult(const Target&)>& work);
    CommandResult applyWrite(const QVariant& request);

    LookupText m_lookupText;
};
