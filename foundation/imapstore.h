#pragma once

// The keeper of the network maps, as the board's settings controller needs it to copy the map to flash.
// The agent core's map manager implements it.
class IMapStore
{
public:
    virtual ~IMapStore() = default;
    // Writes every map into the memory folder (the map file is removed when there is no map); returns
    // once the maps are on disk, whatever thread the caller is in. False when a map file could not
    // be written; the file then keeps its former content.
    virtual bool saveAllMaps() = 0;
    // Clears the modified marks of the store and of every map.
    virtual void resetModified() = 0;
};
