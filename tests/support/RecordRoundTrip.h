#pragma once
// A record with every field distinct survives its JSON text and its wire image unchanged.

#include "core/BrixJson.h"
#include "core/WireCodec.h"
#include "support/RecordTestKit.h"

#include <gtest/gtest.h>

namespace RecordTestKit {

template <class T> void ExpectJsonAndWireRoundTrip()
{
    const T original = Distinct<T>();

    T fromJson{};
    QString error;
    ASSERT_TRUE(Trec4Json<T>::J2Rec(Trec4Json<T>::Rec2J(original), fromJson, &error)) << error.toStdString();
    EXPECT_TRUE(Same(fromJson, original)) << Trec4Json<T>::Rec2J(fromJson).toStdString();

    T fromWire{};
    ASSERT_TRUE(DecodeWire(EncodeWire(original), fromWire));
    EXPECT_TRUE(Same(fromWire, original)) << Trec4Json<T>::Rec2J(fromWire).toStdString();
}

} // namespace RecordTestKit
