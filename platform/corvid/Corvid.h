// Every public header of the network types.
#pragma once
#include <corvid/EthAddr.h>
#include <corvid/EthIntfId.h>
#include <corvid/GenericIntfId.h>
#include <corvid/IntfId.h>
#include <corvid/IpAddr.h>
#include <corvid/VlanIntfId.h>
