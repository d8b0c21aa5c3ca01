// kavrix_client: the settings and loader tool.
#include <QApplication>

#include "foundation/constants.h"
#include "loader_tool/mainwindow.h"

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KAVRIX+ TcpIpSettings tool"));
    QApplication::setApplicationVersion(QStringLiteral("2.1.0"));
    QApplication::setOrganizationName(ORGANIZATION_NAME);
    QApplication::setOrganizationDomain(ORGANIZATION_DOMAIN);
    MainWindow window;
    window.show();
    return application.exec();
}
