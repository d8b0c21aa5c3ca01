// A program that runs one board program through ProcessRunner and waits for it: the test kills this
// host and looks at what becomes of the program. Arguments: the program, then its arguments.

#include "foundation/processrunner.h"

#include <QCoreApplication>
#include <QStringList>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    if (arguments.isEmpty())
        return 2;
    const QString program = arguments.takeFirst();
    return ProcessRunner().run(program, arguments, ProcessRunner::NO_TIME_OUT).code();
}
