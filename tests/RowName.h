#pragma once

#include <gtest/gtest.h>

#include <string>

// Names each row of a case table after its `name`, so a failure reads
// "QueryFailsAccessDenied" rather than "/6". Each row type also has a
// PrintTo friend that prints that name, so GoogleTest shows the row by name
// rather than as its bytes.
template <typename Row>
std::string RowName(const testing::TestParamInfo<Row>& info)
{
    return info.param.name;
}
