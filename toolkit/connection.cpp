#include "toolkit/connection.h"

#include <algorithm>

#include "toolkit/dataset.h"

namespace cairn {

void TCustomConnection::SetConnected(bool connected) {
  if (IsLoading()) {
    FStreamedConnected = connected;
    return;
  }
  if (connected == GetConnected()) return;
  if (connected) {
    if (BeforeConnect) BeforeConnect(*this);
    DoConnect();
    if (AfterConnect) AfterConnect(*this);
  } else {
    if (BeforeDisconnect) BeforeDisconnect(*this);
    DoDisconnect();
    if (AfterDisconnect) AfterDisconnect(*this);
  }
}

void TCustomConnection::Loaded() {
  TComponent::Loaded();
  if (FStreamedConnected) SetConnected(true);
}

void TCustomConnection::RegisterClient(TDataSet* dataSet) {
  if (std::find(FDataSets.begin(), FDataSets.end(), dataSet) != FDataSets.end()) return;
  FDataSets.push_back(dataSet);
  FreeNotification(dataSet);
}

void TCustomConnection::UnRegisterClient(TDataSet* dataSet) {
  auto it = std::find(FDataSets.begin(), FDataSets.end(), dataSet);
  if (it == FDataSets.end()) return;
  FDataSets.erase(it);
  RemoveFreeNotification(dataSet);
}

void TCustomConnection::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove)
    FDataSets.erase(std::remove(FDataSets.begin(), FDataSets.end(), component), FDataSets.end());
}

}  // namespace cairn
