// A list box seen as the platform's list of texts, so that the converter's
// operations append their lines straight to the window.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/Classes.h"
#include "ui/LocalText.h"
#include "ui/ReportList.h"

class TListBoxStrings final : public TStrings {
public:
    explicit TListBoxStrings(TReportList& listBox) : FListBox(listBox) {}

    void Add(const std::string& line) override { FListBox.AddLine(ToQString(line)); }
    void Clear() override { FListBox.clear(); }
    int Count() const override { return FListBox.count(); }
    std::string Get(int index) const override
    {
        const QListWidgetItem* item = FListBox.item(index);
        if (item == nullptr) throw std::out_of_range("list index out of bounds");
        return ToLocalText(item->text());
    }

private:
    TReportList& FListBox;
};
