#include <QCoreApplication>
#include <QTextStream>

// The agent's start-up sequence is not assembled yet: this program only says so.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream(stderr) << "kavrixagent: the agent's start-up sequence is not built yet\n";
    return 1;
}
