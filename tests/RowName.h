#pragma once

#include <gtest/gtest.h>

#include <string>

// Names each row of a case table after its `name`, so a failure reads
// "QueryFailsAccessDenied" rather than "/6".
template <typename Row>
std::string RowName(const testing::TestParamInfo<Row>& info)
{
    return info.param.name;
}
