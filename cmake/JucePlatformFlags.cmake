# JUCE settings of this platform, applied to the one library that compiles the modules.
set(VEMLO_JUCE_DEFINITIONS
    JUCE_STANDALONE_APPLICATION=1
    JUCE_JACK=1
    JUCE_ALSA=1
    JUCE_USE_CURL=1
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_WEB_BROWSER=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    VEMLO_VERSION_STRING="${VEMLO_VERSION}"
    VEMLO_MAKER_BASE_URL="${VEMLO_MAKER_BASE_URL}")

set(VEMLO_JUCE_MODULES
    juce::juce_core
    juce::juce_events
    juce::juce_data_structures
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_gui_extra
    juce::juce_audio_basics
    juce::juce_audio_devices
    juce::juce_audio_formats
    juce::juce_audio_processors
    juce::juce_audio_utils
    juce::juce_dsp)
