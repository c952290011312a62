// The application object: runs the control panel as the one modal dialog of the program.
#pragma once

#include "winapp.h"

class CTunerHostApp : public CWinApp {
public:
    CTunerHostApp();
    ~CTunerHostApp() override;
    BOOL InitInstance() override;

protected:
    const MessageMapEntry* GetMessageMap() const override;
};
