#pragma once
// Where the bytes of a part go when its writer makes them piece by piece instead of
// holding the part whole (the cell table of a large sheet): the save deflates each
// piece as it comes. Internal to the file layer.

#include <string_view>

namespace stimresp::spreadsheet::xlsx {

class PartSink {
public:
    // The next bytes of the part; they may be reused once Write returns.
    virtual void Write(std::string_view bytes) = 0;

protected:
    ~PartSink() = default;
};

}  // namespace stimresp::spreadsheet::xlsx
