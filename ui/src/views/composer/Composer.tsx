// Placeholder until the real view lands.
import type { Component } from "solid-js";

export const Composer: Component = () => null;
