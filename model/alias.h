#pragma once

#include <QObject>
#include <QString>

// The display alias of one value of an enumerated parameter. Held by value in the alias
// tables, so besides being a QObject it copies like a value: text, visible flag and the
// optional dynamic property "command" (the code written to the device instead of the value).
class Alias : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool visible READ isVisible WRITE setVisible NOTIFY visibleChanged)
public:
    Q_INVOKABLE explicit Alias(QString value = QString(""), QObject* parent = nullptr);
    Alias(const Alias& other);
    Alias& operator=(const Alias& other);
    ~Alias() override;

    bool operator==(const Alias& other) const;
    bool operator!=(const Alias& other) const { return !(*this == other); }

    QString text() const;
    bool isVisible() const;

    // The "command" property: invalid when the alias has none.
    QVariant command() const;
    void setCommand(const QVariant& command);

public slots:
    void setVisible(bool visible);

signals:
    void visibleChanged();

private:
    QString m_text;
    bool m_visible = true;
};
