# Adds to the LV2 description TTL (written by the framework's generator just
# before) that the plug-in answers the MIDI name interface and takes the
# host's update feature, as a host looks for them before it asks.
file(READ ${TTL} description)
string(FIND "${description}" "midnam#interface" declared)
if(declared EQUAL -1)
  file(APPEND ${TTL} "
<${URI}>
    lv2:extensionData <http://ardour.org/lv2/midnam#interface> ;
    lv2:optionalFeature <http://ardour.org/lv2/midnam#update> .
")
endif()
