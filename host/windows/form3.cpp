/*
 * Sets up the hidden test window's model and hands each button's fixed query to OpenSql.
 */
#include "host/windows/form3.h"

namespace halvane {

TForm3::TForm3(SqlHelper& sql) : sql_(sql) {
    model_.caption = "Form3";
    model_.width = kWidth;
    model_.height = kHeight;
    model_.visible = false;
}

void TForm3::Button1Click() { sql_.OpenSql(kButton1Sql); }

void TForm3::Button2Click() { sql_.OpenSql(kButton2Sql); }

}  // namespace halvane
