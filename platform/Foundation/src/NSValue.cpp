#include <Foundation/NSValue.h>

#include <fstream>
#include <iterator>

Ref<NSData> NSData::dataWithContentsOfFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return nullptr;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return nullptr;
    return make<NSData>(std::move(bytes));
}

NSNull* NSNull::null() {
    static NSNull* instance = make<NSNull>().leak();
    return instance;
}
