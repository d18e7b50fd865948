// Placeholder until the real view lands.
import type { Component } from "solid-js";

export const SettingsDialog: Component = () => null;
