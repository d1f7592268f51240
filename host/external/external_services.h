// What the script object asks of the program: the windows (formIdx -1 the main window,
// 0..99 a child slot), the desktop's boxes, menus, toasts and tray, and the database.
#pragma once

#include <string>
#include <string_view>

#include "host/database/data_methods.h"
#include "host/phonebox/telephone_service.h"
#include "host/recording/call_recording_service.h"
#include "host/files/file_methods.h"
#include "host/excel/excel_methods.h"
#include "host/numberimport/number_import.h"
#include "host/sms/sms_methods.h"
#include "host/script/callbacks.h"
#include "host/windowmethods/child_form_rules.h"
#include "host/windowmethods/popup_menu.h"
#include "platform/com/variant.h"
#include "platform/ui/screen_queries.h"

namespace halvane {

class ExternalServices {
public:
    virtual ~ExternalServices() = default;
    // The program folder in page form, with its trailing backslash.
    virtual std::string applicationPagePath() const = 0;
    virtual platform::ui::ScreenSize screenSize() const = 0;
    virtual void regCallBack(int32_t formIdx, std::string_view event, std::string_view function,
                             std::string_view language) = 0;
    virtual void clearRegEvent(int32_t formIdx, std::string_view event) = 0;
    virtual void setDragFile(int32_t formIdx, int32_t isDragFile) = 0;
    // Runs script in the page of that window; throws when the page reports an error.
    virtual void execScript(int32_t formIdx, std::string_view text, std::string_view language) = 0;

    // The database methods, bound to the program's shared connection.
    virtual DataMethods& data() = 0;
    // Call recording from the telephone box's sound device.
    virtual CallRecordingService& recording() = 0;
    // The file, folder and server-file methods, bound to the program's folder and desktop.
    virtual FileMethods& files() = 0;
    // The Excel, SMS and number-import members, on the same connection.
    virtual ExcelMethods& excel() = 0;
    virtual SmsMethods& sms() = 0;
    virtual NumberImportMethods& numberImport() = 0;

    // The id of the button pressed, 0 when no box could be shown.
    virtual int32_t showMessageBox(int32_t formIdx, std::string_view text, std::string_view caption,
                                   int8_t button, int8_t icon, int8_t defaultButton) = 0;
    // Null, or a modal child's result once it has closed.
    virtual com::Variant newChildForm(int32_t formIdx, ChildFormRequest request) = 0;
    virtual void closeForm(int32_t formIdx) = 0;
    virtual void setFormPosition(int32_t formIdx, int32_t posX, int32_t posY, int32_t width, int32_t height) = 0;
    virtual void setFormResult(int32_t formIdx, const com::VARIANT& value) = 0;
    virtual void setFormCloseQueryText(int32_t formIdx, std::string_view text) = 0;
    virtual void flashWindow(int32_t formIdx) = 0;
    // False for a name that does not stay inside SKINS.
    virtual bool setFormSkin(std::string_view skinName) = 0;
    virtual void setApplication(std::string_view title, int8_t trayIcon, int8_t minOnClose, int8_t sizeable) = 0;
    // The document of that window's page; Null for an empty slot; throws when it cannot be had.
    virtual com::Variant documentObject(int32_t formIdx) = 0;
    virtual void regCBTimer(int32_t formIdx, int32_t idx, int32_t interSec, std::string_view cbFun) = 0;
    virtual void showBalloonHint(std::string_view text1, std::string_view text2, std::string_view text3,
                                 int32_t timeOutSec, int32_t type, int32_t param) = 0;
    // Builds window formIdx's popup menu and shows it; throws PopupMenuError for a bad ParentIdx.
    virtual void showPopupMenu(int32_t formIdx, PopupMenuTexts texts, platform::ui::ScreenPoint at) = 0;
    // on: `click` becomes the main window's tray-click entry and the icon flashes; off: at rest.
    virtual void flashTrayIcon(bool on, const TCALLBACK& click) = 0;
    virtual void openIE(std::string_view url) = 0;
    // The telephone box, for the telephone methods.
    virtual TelephoneService& telephone() = 0;
};

}  // namespace halvane
