// A small object store for the content tests: objects from object text,
// numbered so that "n 0 R" resolves, and streams with raw data.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "reading/CorvidPDFLibraryStructure.h"

class ContentObjectFixture : public ::testing::Test, public TPDFObjectResolver {
 protected:
  ContentObjectFixture() { Store.OnIndObjLookup = this; }

  TPDFObject* IndObjLookup(std::int32_t num, std::int32_t) override {
    auto it = Numbered.find(num);
    return it == Numbered.end() ? nullptr : it->second;
  }

  TPDFObject* Parse(const std::string& text) { return Store.Decode(text); }

  // A stream whose dictionary is the object text DictText.
  TPDFStream* Stream(const std::string& dictText, const std::string& data) {
    TPDFObject* dict = Store.Decode(dictText);
    EXPECT_TRUE(dict->IsDictionary()) << dictText;
    return Store.NewStreamWithDict(data, dict->AsDictionaryObj());
  }

  // Makes "num 0 R" resolve to Obj.
  TPDFObject* Define(std::int32_t num, TPDFObject* obj) {
    Numbered[num] = obj;
    return obj;
  }
  TPDFObject* Define(std::int32_t num, const std::string& text) { return Define(num, Parse(text)); }

  TPDFStructure Store;
  std::map<std::int32_t, TPDFObject*> Numbered;
};
