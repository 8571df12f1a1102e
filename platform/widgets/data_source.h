// A data source connects one client dataset to the controls that show it. It observes the
// dataset and hands every notification to its data links (one per bound control); its
// state-change event runs on every state change of the dataset, and the screen can fire
// it itself (fireStateChange) to refresh whatever depends on the state.
#pragma once

#include "platform/data/client_dataset.h"
#include "platform/widgets/export.h"

#include <QObject>

#include <functional>
#include <vector>

namespace platform {

class DataSource;

// What a bound control hears from its data source. Each call matches the dataset's
// observer call of the same name; activeChanged comes when the data source is pointed at
// another dataset (or none).
class PLATFORM_WIDGETS_EXPORT DataLink {
public:
    virtual ~DataLink();

    void setDataSource(DataSource* source);
    DataSource* dataSource() const { return source_; }
    ClientDataSet* dataSet() const;  // null when unbound

    virtual void dataSetChanged() {}
    virtual void rowsInserted(int /*first*/, int /*count*/) {}
    virtual void rowsRemoved(int /*first*/, int /*count*/) {}
    virtual void recordChanged(int /*fieldIndex*/) {}
    virtual void scrolled() {}
    virtual void stateChanged() {}
    virtual void updateData() {}
    virtual bool focusField(int /*fieldIndex*/) { return false; }

private:
    friend class DataSource;
    DataSource* source_ = nullptr;
};

class PLATFORM_WIDGETS_EXPORT DataSource : public QObject, public DataSetObserver {
    Q_OBJECT
public:
    explicit DataSource(QObject* parent = nullptr);
    ~DataSource() override;

    // The dataset shown (not owned; null detaches). A dataset destroyed first detaches
    // itself: the data source and its controls then show nothing.
    void setDataSet(ClientDataSet* ds);
    ClientDataSet* DataSet() const { return dataSet_; }
    DataSetState State() const;  // Inactive when no dataset

    // State-change event: every state change of the dataset, and fireStateChange().
    std::function<void(QObject* sender)> OnStateChange;
    // Runs OnStateChange with `sender` (this when null). A raising handler propagates to
    // the caller; state changes coming from the dataset report it through the guard.
    void fireStateChange(QObject* sender = nullptr);

    void addLink(DataLink* link);
    void removeLink(DataLink* link);
    const std::vector<DataLink*>& links() const { return links_; }

    // DataSetObserver
    void dataSetChanged() override;
    void rowsInserted(int first, int count) override;
    void rowsRemoved(int first, int count) override;
    void recordChanged(int fieldIndex) override;
    void scrolled() override;
    void stateChanged() override;
    void updateData() override;
    bool focusField(int fieldIndex) override;
    void dataSetDestroyed() override;

signals:
    void dataSetReplaced();  // pointed elsewhere (setDataSet, or its dataset destroyed)

private:
    template <class Fn>
    void each(Fn fn);
    ClientDataSet* dataSet_ = nullptr;
    std::vector<DataLink*> links_;
};

using TDataSource = DataSource;

}  // namespace platform
