#pragma once

#include <QApplication>

// The application object of kavrix_client: its names and version, and Qt's own Russian
// translation, so the standard buttons of message boxes and file dialogs speak the tool's language.
class ToolApplication : public QApplication
{
    Q_OBJECT
public:
    ToolApplication(int &argc, char **argv);
};
