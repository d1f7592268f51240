// TForm3: a test window made hidden at start-up and never shown; its two buttons run a
// query each on the shared database connection and drop the rows.
#pragma once

#include "host/database/sql_helper.h"
#include "host/windows/window_model.h"

namespace halvane {

class TForm3 {
public:
    static constexpr int32_t kWidth = 870;
    static constexpr int32_t kHeight = 500;
    static constexpr const char* kButton1Sql = "select * FROM T_USER";
    static constexpr const char* kButton2Sql = "select * FROM T_COMPANY";

    explicit TForm3(SqlHelper& sql);

    const ModelWindow& Model() const { return model_; }
    // The rows of each query are freed at once; a failing query gives none and no error.
    void Button1Click();
    void Button2Click();

private:
    SqlHelper& sql_;
    ModelWindow model_;
};

}  // namespace halvane
