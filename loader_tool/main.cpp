// kavrix_client: the settings and loader tool.
#include "loader_tool/mainwindow.h"
#include "loader_tool/toolapplication.h"

int main(int argc, char *argv[])
{
    ToolApplication application(argc, argv);
    MainWindow window;
    window.show();
    return application.exec();
}
