#include "platform/widgets/data_source.h"

#include "platform/widgets/guard.h"

#include <algorithm>

namespace platform {

DataLink::~DataLink() {
    if (source_) source_->removeLink(this);
}

void DataLink::setDataSource(DataSource* source) {
    if (source_ == source) return;
    if (source_) source_->removeLink(this);
    if (source) source->addLink(this);
    dataSetChanged();
}

ClientDataSet* DataLink::dataSet() const { return source_ ? source_->DataSet() : nullptr; }

DataSource::DataSource(QObject* parent) : QObject(parent) {}

DataSource::~DataSource() {
    if (dataSet_) dataSet_->removeObserver(this);
    for (DataLink* link : links_) link->source_ = nullptr;
}

void DataSource::setDataSet(ClientDataSet* ds) {
    if (dataSet_ == ds) return;
    if (dataSet_) dataSet_->removeObserver(this);
    dataSet_ = ds;
    if (dataSet_) dataSet_->addObserver(this);
    emit dataSetReplaced();
    dataSetChanged();
}

// The dataset has already forgotten this observer: only the pointer goes.
void DataSource::dataSetDestroyed() {
    dataSet_ = nullptr;
    emit dataSetReplaced();
    dataSetChanged();
}

DataSetState DataSource::State() const { return dataSet_ ? dataSet_->State() : DataSetState::Inactive; }

void DataSource::fireStateChange(QObject* sender) {
    if (OnStateChange) OnStateChange(sender ? sender : this);
}

void DataSource::addLink(DataLink* link) {
    if (std::find(links_.begin(), links_.end(), link) != links_.end()) return;
    links_.push_back(link);
    link->source_ = this;
}

void DataSource::removeLink(DataLink* link) {
    std::erase(links_, link);
    if (link->source_ == this) link->source_ = nullptr;
}

// Links may come and go while a notification runs (a handler rebinding a control):
// walk a copy and skip those removed meanwhile.
template <class Fn>
void DataSource::each(Fn fn) {
    const std::vector<DataLink*> snapshot = links_;
    for (DataLink* link : snapshot) {
        if (std::find(links_.begin(), links_.end(), link) != links_.end()) fn(*link);
    }
}

void DataSource::dataSetChanged() {
    each([](DataLink& l) { l.dataSetChanged(); });
}

void DataSource::rowsInserted(int first, int count) {
    each([&](DataLink& l) { l.rowsInserted(first, count); });
}

void DataSource::rowsRemoved(int first, int count) {
    each([&](DataLink& l) { l.rowsRemoved(first, count); });
}

void DataSource::recordChanged(int fieldIndex) {
    each([&](DataLink& l) { l.recordChanged(fieldIndex); });
}

void DataSource::scrolled() {
    each([](DataLink& l) { l.scrolled(); });
}

void DataSource::stateChanged() {
    each([](DataLink& l) { l.stateChanged(); });
    // The dataset is in the middle of an operation: a failing handler must not unwind
    // through it, so the failure is shown here.
    guard([this] { fireStateChange(this); });
}

void DataSource::updateData() {
    each([](DataLink& l) { l.updateData(); });
}

bool DataSource::focusField(int fieldIndex) {
    const std::vector<DataLink*> snapshot = links_;
    for (DataLink* link : snapshot) {
        if (link->focusField(fieldIndex)) return true;
    }
    return false;
}

}  // namespace platform
