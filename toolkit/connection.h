// The connection base: a component that connects to a store and serves the
// datasets registered with it (the database component).
//
// SetConnected(true) raises BeforeConnect, runs DoConnect and raises
// AfterConnect; SetConnected(false) raises BeforeDisconnect, runs
// DoDisconnect and raises AfterDisconnect. Nothing runs when the state does
// not change. While loading, Connected is remembered and applied by Loaded.
// A derived connection closes its registered datasets in DoDisconnect before
// it lets go of the store, and disconnects in its own destructor (the base
// cannot reach DoDisconnect from its destructor).
//
// Datasets register while they use the connection; a dataset that is freed
// leaves the list.
#pragma once

#include <vector>

#include "toolkit/component.h"

namespace cairn {

class TDataSet;

class TCustomConnection : public TComponent {
 public:
  explicit TCustomConnection(TComponent* owner) : TComponent(owner) {}

  bool Connected() const { return GetConnected(); }
  void SetConnected(bool connected);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  // The registered datasets, in the order they registered.
  int DataSetCount() const { return static_cast<int>(FDataSets.size()); }
  TDataSet* DataSets(int index) const { return FDataSets.at(static_cast<size_t>(index)); }
  void RegisterClient(TDataSet* dataSet);
  void UnRegisterClient(TDataSet* dataSet);

  TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

 protected:
  virtual bool GetConnected() const = 0;
  virtual void DoConnect() = 0;
  virtual void DoDisconnect() = 0;

  // Loaded applies a Connected set while loading.
  void Loaded() override;
  // The Connected value set while loading, for a derived Loaded that acts
  // differently when the stored state is "connected".
  bool StreamedConnected() const { return FStreamedConnected; }
  void Notification(TComponent* component, TOperation operation) override;

 private:
  bool FStreamedConnected = false;
  std::vector<TDataSet*> FDataSets;
};

}  // namespace cairn
