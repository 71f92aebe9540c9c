#pragma once

#include <zu/core/ZObject.h>

#include <string>
#include <vector>

// A small object with declared signals, methods and properties, which records
// what reaches it.
class Probe : public ZObject
{
    Z_OBJECT
public:
    explicit Probe(ZObject *parent = nullptr) : ZObject(parent) {}

    ZSignal<int> valueChanged;
    ZSignal<ZString, int> labelled;
    ZSignal<int> undeclared; // not in the meta-object table

    void setValue(int value);
    int value() const { return m_value; }
    void record(int value) { received.push_back(value); }
    void recordLabel(const ZString &label, int value);
    void recordText(const ZString &label) { labels.push_back(label.toStdString()); }
    void ping() { ++pings; }

    std::vector<int> received;
    std::vector<std::string> labels;
    std::vector<std::string> notifications; // "connect valueChanged", "disconnect ..."
    int pings = 0;

protected:
    void connectNotify(const ZMetaMethod &signal) override;
    void disconnectNotify(const ZMetaMethod &signal) override;

private:
    int m_value = 0;
};
